"""Running a call on a second thread, for the thread-binding tests."""

import threading


def on_another_thread(fn):
    """The exception `fn` raised on a new thread, or None."""
    caught = []

    def run():
        try:
            fn()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            caught.append(error)

    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    return caught[0] if caught else None
