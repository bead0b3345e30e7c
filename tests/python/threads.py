"""Running a call on a second thread, for the thread-binding tests."""

import gc
import threading


def on_another_thread(fn):
    """The exception `fn` raised on a new thread, or None.

    Garbage is collected first and collection is held off meanwhile: a
    collection on the worker would drop earlier tests' thread-bound objects
    there, which is reported as an unraisable error.
    """
    caught = []

    def run():
        try:
            fn()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            caught.append(error)

    gc.collect()
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        if was_enabled:
            gc.enable()
    # Taken out of the list, which the traceback reaches through the worker's frame: left in, the cycle
    # would keep the call's objects for a later collection, perhaps on another thread.
    return caught.pop() if caught else None
