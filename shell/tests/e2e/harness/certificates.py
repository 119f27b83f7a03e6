"""The per-run test certificate whose names cover the test hosts: the page
server terminates TLS with it and the test host trusts it for those hosts."""

from __future__ import annotations

import atexit
import os
import shutil
import subprocess
import tempfile
import threading
from typing import Optional

from harness_base import TEST_HOSTS, require_tool

_certificate_lock = threading.Lock()
_certificate: Optional[tuple[str, str]] = None


def test_certificate() -> tuple[str, str]:
    """(certificate path, key path), generated once per process by openssl."""
    global _certificate
    with _certificate_lock:
        if _certificate is None:
            directory = tempfile.mkdtemp(prefix="mervo-e2e-cert-")
            atexit.register(shutil.rmtree, directory, True)
            cert = os.path.join(directory, "cert.pem")
            key = os.path.join(directory, "key.pem")
            names = ",".join(f"DNS:{h}" for h in TEST_HOSTS)
            subprocess.run(
                [require_tool("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                 "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=Mervo e2e test only",
                 "-addext", f"subjectAltName={names}",
                 "-addext", "basicConstraints=critical,CA:FALSE",
                 "-addext", "extendedKeyUsage=serverAuth"],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _certificate = (cert, key)
        return _certificate
