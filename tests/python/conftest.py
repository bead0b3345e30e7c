"""Set-up shared by the Python tests."""

import gc
import importlib.util

import jorvane  # noqa: F401 - loaded before the freeze below

if importlib.util.find_spec("pandas") is not None:
    import pandas  # noqa: F401 - the tables' library, loaded lazily by the module otherwise

# What the interpreter and the libraries hold from their import lives as long
# as the process: kept out of the collector's view, the tests' many explicit
# collections (each thread check starts with one) walk only what tests made.
gc.freeze()
