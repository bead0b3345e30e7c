"""SOFR swaps shaped like a desk's book (seasoned with a running overnight coupon, spot and forward starting;
mixed frequencies and sides): one valuation looks each discount factor up once however many coupons share its
date, and the sensitivities it reports are still the central differences of re-bootstrapped markets."""

import datetime
import functools

import pytest

import jorvane as jv
from usd_eur_market import CURVES, REF, market

H = 1e-5
SOFR_QUOTES = list(CURVES["SOFR"])
# Daily SOFR fixings over the year before the reference date (weekdays; the calendar's holidays are never asked).
FIXINGS = {
    (datetime.date(2023, 3, 1) + datetime.timedelta(days=i)).isoformat(): 0.0530 - 1e-6 * i
    for i in range(380)
    if (datetime.date(2023, 3, 1) + datetime.timedelta(days=i)).weekday() < 5
}

# label: (start, maturity, fixed frequency, floating frequency, side)
SWAPS = {
    "seasoned 2Y, quarterly / quarterly": ("2023-12-15", "2025-12-15", "Quarterly", "Quarterly", "PayShort"),
    "seasoned 5Y, annual / quarterly": ("2023-06-15", "2028-06-15", "Annual", "Quarterly", "LongReceive"),
    "spot 10Y, semiannual / quarterly": ("2024-03-19", "2034-03-20", "Semiannual", "Quarterly", "PayShort"),
    "spot 30Y, annual / annual": ("2024-03-19", "2054-03-19", "Annual", "Annual", "LongReceive"),
    "forward 1Y into 5Y, quarterly / semiannual": ("2025-03-17", "2030-03-18", "Quarterly", "Semiannual", "PayShort"),
}


def trade(label):
    start, maturity, fixed, floating, side = SWAPS[label]
    swap = jv.Swap(label, start, maturity, 1e7, 0.04, "USD", "SOFR", day_counter="Actual360",
                   compounding="Simple", rate_frequency="Annual", fixed_leg_frequency=fixed,
                   floating_leg_frequency=floating)
    return jv.Trade(swap, REF, side)


def context(shifts=None):
    fixings = jv.FixingStore.from_dict({"values": {"SOFR": FIXINGS}})
    return market(shifts, curves={"SOFR": CURVES["SOFR"]}, fixings=fixings)


@functools.cache
def prices(quote=None, shift=0.0):
    with context({quote: shift} if quote else None) as ctx:
        return {label: ctx.evaluate(trade(label), ["Value"]).price for label in SWAPS}


@pytest.mark.parametrize("label", SWAPS)
def test_sensitivities_are_central_differences_of_bumped_quotes(label):
    with context() as ctx:
        t = trade(label)
        reported = dict(ctx.evaluate(t, ["Value", "Sensitivities"]).raw_sensitivities)
        alone = ctx.evaluate(t, ["Value"]).price
    assert alone == prices()[label]
    moved = 0
    for quote in SOFR_QUOTES:
        central = (prices(quote, H)[label] - prices(quote, -H)[label]) / (2 * H)
        assert reported.get(quote, 0.0) == pytest.approx(central, rel=1e-6, abs=1e-2), quote
        moved += abs(central) > 1.0
    assert moved
