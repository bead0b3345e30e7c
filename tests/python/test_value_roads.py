"""Values alone run without a recording; they equal the values of the recorded road that sensitivities take,
and a product's kept library trade values as a fresh one does."""

import pytest

import jorvane as jv
import test_product_sensitivities as table
from usd_eur_market import REF

N = 1_000_000
SWAPS = {
    "SOFR swap, spot": jv.Swap("S1", REF, "2034-03-15", N, 0.041, "USD", "SOFR"),
    "SOFR swap, forward start": jv.Swap("S2", "2026-03-16", "2031-03-17", N, 0.039, "USD", "SOFR",
                                        fixed_leg_frequency="Semiannual", floating_leg_frequency="Quarterly"),
    "EURIBOR6m swap": jv.Swap("S3", REF, "2029-03-15", N, 0.031, "EUR", "EURIBOR6m", day_counter="Thirty360",
                              fixed_leg_frequency="Annual", floating_leg_frequency="Semiannual"),
}
LABELS = list(table.ROWS) + list(SWAPS)


def trade(label):
    if label in SWAPS:
        return jv.Trade(SWAPS[label], REF, "PayShort")
    return table.trade(label)


def engine(label):
    return table.ROWS[label][3] if label in table.ROWS else None


@pytest.mark.parametrize("label", LABELS)
def test_values_alone_equal_the_recorded_values(label):
    with table.context(engine(label)) as ctx:
        t = trade(label)
        alone = ctx.evaluate(t, ["Value"]).price
        recorded = ctx.evaluate(t, ["Value", "Sensitivities"])
        again = ctx.evaluate(t, ["Value"]).price
    assert alone == pytest.approx(recorded.price, rel=1e-12, abs=1e-12)
    assert again == alone
    assert not recorded.sensitivities.empty


def sensitivity_table(result):
    return dict(zip(result.sensitivities["pillar"], result.sensitivities["value"]))


@pytest.mark.parametrize("label", LABELS)
def test_a_kept_library_trade_values_as_a_fresh_one(label):
    """The second and later valuations of one Trade object reuse the library trade its first one built."""
    requests = ["Value", "Sensitivities", "FairRate"] if label in SWAPS else ["Value", "Sensitivities"]
    with table.context(engine(label)) as ctx:
        kept = trade(label)
        first = ctx.evaluate(kept, requests)
        fresh = [ctx.evaluate(trade(label), requests) for _ in range(2)]
        again = [ctx.evaluate(kept, requests) for _ in range(2)]
        alone = ctx.evaluate(kept, ["Value"]).price
    for result in [*fresh, *again]:
        assert result.price == first.price
        assert result.fair_rate == first.fair_rate
        assert sensitivity_table(result) == sensitivity_table(first)
    assert alone == pytest.approx(first.price, rel=1e-12, abs=1e-12)


def test_a_kept_trade_is_valued_afresh_in_another_context():
    """Fixings one valuation reads stay out of the kept trade."""
    t = trade("SOFR swap, spot")
    with table.context(None) as ctx:
        base = ctx.evaluate(t, ["Value", "FairRate"])
    with table.context(None, {"OIS_USD_SOFR_5Y": 1e-3}) as shifted:
        moved = shifted.evaluate(t, ["Value", "FairRate"])
        fresh = shifted.evaluate(trade("SOFR swap, spot"), ["Value", "FairRate"])
    assert moved.price == fresh.price and moved.fair_rate == fresh.fair_rate
    assert moved.price != base.price
