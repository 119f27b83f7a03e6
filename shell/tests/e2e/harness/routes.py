"""What a test puts in the page server's route table: the request it is
asked, the response it gives, and the gate that holds a response."""

from __future__ import annotations

import json
import threading
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Union

@dataclass
class Request:
    method: str
    scheme: str
    host: str
    path: str  # path without the query
    query: str
    headers: dict[str, str]
    body: bytes

    @property
    def url(self) -> str:
        return f"{self.scheme}://{self.host}{self.path}" + (f"?{self.query}" if self.query else "")

    def json(self) -> Any:
        return json.loads(self.body.decode("utf-8"))


@dataclass
class Response:
    body: Union[str, bytes] = b""
    status: int = 200
    content_type: str = "text/html; charset=utf-8"
    headers: dict[str, str] = field(default_factory=dict)
    # Seconds to wait before answering (a slow first page, for example).
    delay: float = 0.0
    # Add the evaluate/report helper script to HTML pages.
    inject_helper: bool = True
    # Answer only once this gate is opened (see PageServer.hold).
    gate: Optional["Gate"] = None


class Gate:
    """Holds a response until the test opens it: a page that must stay in
    flight while the test looks at what comes before it."""

    def __init__(self) -> None:
        self._event = threading.Event()

    def open(self) -> None:
        self._event.set()

    @property
    def is_open(self) -> bool:
        return self._event.is_set()

    def wait(self, timeout: Optional[float] = None) -> bool:
        return self._event.wait(timeout)


Handler = Callable[[Request], Response]
Route = Union[str, Response, Handler]
