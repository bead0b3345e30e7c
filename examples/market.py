"""The sample market of 2026-12-14 that every example stands on, read from examples/data/.

`quotes(*extra)` is the base store (SOFR and ESTR OIS, EURIBOR deposits, swaps and basis swaps) with the
quotes of the named extra files added; `usd_curves()` and `eur_curves()` are the curve configurations of
the shipped curve files, and `table()` prints a small table.
"""
import json
import pathlib

import pandas as pd

import jorvane as jv

DATA = pathlib.Path(__file__).parent / "data"
REFERENCE = "2026-12-14"
# EUR trades are collateralised in EUR cash and discounted on ESTR.
EUR_CSA = jv.SingleCurveCSADiscountPolicy("EUR", "ESTR")


def quotes(*extra):
    """The base quotes with those of each file in `extra` (names in examples/data/)."""
    record = json.loads((DATA / "quotes.json").read_text())
    for name in extra:
        more = json.loads((DATA / name).read_text())
        assert more["reference_date"] == record["reference_date"]
        record["quotes"] += more["quotes"]
    return jv.QuoteStore.from_dict(record)


def fixings():
    return jv.FixingStore.from_json(str(DATA / "fixings.json"))


def fx():
    return jv.FxStore.from_json(str(DATA / "fx.json"))


def usd_curves(*more):
    """The SOFR curve, with the configurations `more` (dicts) after it."""
    return jv.CurveConfiguration.from_json(str(DATA / "curves_usd.json")) + jv.CurveConfiguration.from_dict_list(list(more))


def eur_curves(*more):
    """The ESTR, EURIBOR6m and EURIBOR3m curves, with the configurations `more` after them."""
    return jv.CurveConfiguration.from_json(str(DATA / "curves_eur.json")) + jv.CurveConfiguration.from_dict_list(list(more))


def ids(store, prefix):
    """The store's identifiers that start with `prefix`, in the store's order."""
    return [i for i in store.identifiers() if i.startswith(prefix)]


def table(title, rows, **formats):
    """Prints `rows` (dicts) under `title`; `formats` maps a column to a format string (a missing value
    prints as "-")."""
    frame = pd.DataFrame(rows)
    print(title)
    print(frame.to_string(index=False, na_rep="-",
                          formatters={c: f.format for c, f in formats.items()}))
    print()
    return frame
