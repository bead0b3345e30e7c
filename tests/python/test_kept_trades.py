"""A Trade keeps the library trade it first built and is valued as it is, its fixings kept in each evaluation:
whatever it was asked before and in whichever context, it gives the numbers of a fresh Trade in that context."""

import json
import pathlib

import pandas as pd
import pytest

import jorvane as jv

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
REF = "2026-12-14"
N = 10_000_000
SWAPS = {
    "SOFR seasoned, running overnight coupon": jv.Swap("K1", "2026-10-14", "2031-10-14", N, 0.036, "USD", "SOFR",
                                                      fixed_leg_frequency="Annual",
                                                      floating_leg_frequency="Quarterly"),
    "SOFR spot, mixed frequencies": jv.Swap("K2", "2026-12-16", "2036-12-16", N, 0.04, "USD", "SOFR",
                                            fixed_leg_frequency="Semiannual", floating_leg_frequency="Annual"),
    "SOFR forward starting": jv.Swap("K3", "2027-06-14", "2032-06-14", N, 0.038, "USD", "SOFR",
                                     fixed_leg_frequency="Quarterly", floating_leg_frequency="Semiannual"),
}
REQUEST_SETS = [["Value"], ["Value", "Sensitivities", "Cashflows", "FairRate"], ["FairRate", "Cashflows"],
                ["Cashflows"], ["Sensitivities"]]


def context(fixing_shift):
    """The sample market, its published SOFR fixings moved by `fixing_shift`."""
    raw = json.loads((DATA / "fixings.json").read_text())
    raw["values"] = {index: {day: rate + fixing_shift for day, rate in series.items()}
                     for index, series in raw["values"].items()}
    ctx = jv.PricingContext(jv.QuoteStore.from_json(str(DATA / "quotes.json")),
                            jv.CurveConfiguration.from_json(str(DATA / "curves_usd.json")),
                            fixings=jv.FixingStore.from_dict(raw))
    ctx.initialize()
    return ctx


def expect_same(result, expected):
    assert result.price == expected.price
    assert result.fair_rate == expected.fair_rate
    if expected.sensitivities is None:
        assert result.sensitivities is None
    else:
        pd.testing.assert_frame_equal(result.sensitivities, expected.sensitivities)
    if expected.cashflows is None:
        assert result.cashflows is None
    else:
        pd.testing.assert_frame_equal(result.cashflows, expected.cashflows)


@pytest.mark.parametrize("label", SWAPS)
@pytest.mark.parametrize("side", ["PayShort", "LongReceive"])
def test_a_kept_trade_gives_a_fresh_trades_numbers_in_every_context(label, side):
    kept = jv.Trade(SWAPS[label], REF, side)
    markets = [context(0.0), context(2e-4)]
    for ctx in [*markets, markets[0]]:
        for requests in REQUEST_SETS:
            expect_same(ctx.evaluate(kept, requests), ctx.evaluate(jv.Trade(SWAPS[label], REF, side), requests))


def test_a_running_coupons_fixing_follows_the_context():
    """The fixing column of the running coupon comes from the evaluation's own fixings: two thirds of its
    period observed, it moves by two thirds of the published fixings' shift; the projected coupons stay."""
    kept = jv.Trade(SWAPS["SOFR seasoned, running overnight coupon"], REF, "PayShort")
    low, high = (context(shift).evaluate(kept, ["Cashflows"]).cashflows for shift in (0.0, 2e-4))
    floating = low["type"] == "FloatingRateCoupon"
    running = low[floating]["fixing"].iloc[0]
    assert 1.2e-4 < high[floating]["fixing"].iloc[0] - running < 1.5e-4
    assert low[floating]["fixing"].iloc[1:].tolist() == high[floating]["fixing"].iloc[1:].tolist()
