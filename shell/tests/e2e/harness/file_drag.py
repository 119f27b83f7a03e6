"""Files dragged onto the shell from another X client: the test drag source
(mervo_test_drag_source) offers one file as a file manager would, and real
pointer motion (XTest) carries it over the shell's window."""

import os
import subprocess

from harness_base import wait_until


def drag_source_path() -> str:
    return os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_test_drag_source")


class FileDrag:
    """One drag source window at the top left of the display, offering path."""

    def __init__(self, test, path):
        source = drag_source_path()
        if not os.path.exists(source):
            test.fail(f"{source} is not built (target mervo_test_drag_source)")
        self.display = test.display
        process = subprocess.Popen([source, path, "0", "0"], env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process = process
        test.addCleanup(self.close)
        wait_until(lambda: self.display.find_windows("mervo drag source"), 20, message="the drag source's window")
        [window] = self.display.find_windows("mervo drag source")
        wait_until(lambda: self.display.geometry(window).viewable, 10, message="the drag source to map")
        origin = self.display.geometry(window)
        self.start = (origin.x + 80, origin.y + 80)

    def pointer(self):
        fields = self.display.xdotool("getmouselocation", "--shell").replace("=", " ").split()
        return int(fields[1]), int(fields[3])

    def move_to(self, point, steps=8):
        """Moves the pointer to point in steps, as a hand would."""
        current = self.pointer()
        for step in range(1, steps + 1):
            x = current[0] + (point[0] - current[0]) * step // steps
            y = current[1] + (point[1] - current[1]) * step // steps
            self.display.xdotool("mousemove", "--sync", str(x), str(y))

    def begin(self, point):
        """Presses on the source's file and carries it to point."""
        self.display.xdotool("mousemove", "--sync", *map(str, self.start))
        self.display.xdotool("mousedown", "1")
        self.move_to(point)

    def drop(self):
        self.display.xdotool("mouseup", "1")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Ends the source, so that another can take its place."""
        if self.process.poll() is not None:
            return
        self.process.kill()
        self.process.wait()
        wait_until(lambda: not self.display.find_windows("mervo drag source"), 20,
                   message="the drag source's window to go")
