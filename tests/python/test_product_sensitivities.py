"""Sensitivities of the natively valued swaps, notes, deposits and bonds against central differences of
re-bootstrapped markets, and the match order of product subclasses."""

import functools

import pytest

import jorvane as jv
from usd_eur_market import EURUSD, RISK_FACTORS, REF, bond_engine, market

N = 1_000_000
H = 1e-5
ENGINES = ["TreeBased", "BackwardFourierEvolution"]
CALLS = [jv.CallScheduleEntry(f"{y}-03-15", 100.5) for y in (2026, 2027, 2028)]

# label: (class, arguments, trade keywords, engine of the bond's configuration or None)
ROWS = {
    "basis swap payer": (jv.BasisSwap, ("BS", REF, "2027-03-15", N, "EUR", "EURIBOR3m", "EURIBOR6m", -0.0005, None,
                                        "Quarterly", "Semiannual"), dict(side="PayShort"), None),
    "float-float cross-currency": (jv.CrossCurrencySwap, ("XC", REF, "2029-03-15", EURUSD * N, N, "USD", "EUR",
                                                          "SOFR", "ESTR", 0.003, 0.0, "Quarterly", "Quarterly"),
                                   {}, None),
    "fix-float cross-currency": (jv.FixFloatCrossCurrencySwap, ("FF", REF, "2027-03-15", EURUSD * N, N, 0.035,
                                                                "USD", "EUR", "ESTR", None, "Actual360", None, None,
                                                                "Semiannual", "Quarterly"), dict(side="PayShort"),
                                 None),
    "floating-rate note": (jv.FloatingRateNote, ("FRN", REF, "2029-03-15", N, 0.002, "USD", "SOFR", "Quarterly"),
                           {}, None),
    "deposit": (jv.FixedRateDeposit, ("DEP", REF, "2024-09-15", N, 0.04, "EUR", "EURIBOR6m"), {}, None),
    "fixed-rate bond": (jv.FixedRateBond, ("B", REF, "2029-03-15", N, 0.045, "USD"),
                        dict(pricing_anchor={"ZSpread": 0.002}), None),
} | {
    f"stepped-coupon callable, {engine}": (
        jv.SteppedCouponBond, ("SCB", REF, "2029-03-15", N, "USD", [jv.Coupon.fixed(r) for r in (0.04, 0.045, 0.05)],
                               [1.0, 1.0, 0.9, 0.8], CALLS),
        dict(pricing_anchor={"OAS": 0.001}), engine)
    for engine in ENGINES
}
SPREAD_LABELS = {"fixed-rate bond": "B.ZSpread"} | {f"stepped-coupon callable, {e}": "SCB.OAS" for e in ENGINES}


def trade(label, cls=None, anchor_shift=0.0):
    base, args, position, _ = ROWS[label]
    position = dict(position)
    if "pricing_anchor" in position:
        ((kind, spread),) = position["pricing_anchor"].items()
        position["pricing_anchor"] = {kind: spread + anchor_shift}
    return jv.Trade((cls or base)(*args), REF, **position)


def context(engine, shifts=None):
    return market(shifts, pricer_configurations=bond_engine(engine or ENGINES[0], steps_per_year=24))


@functools.cache
def prices(engine, quote=None, shift=0.0):
    """The price of every row valued under `engine`, with one quote moved."""
    with context(engine, {quote: shift} if quote else None) as ctx:
        return {label: ctx.evaluate(trade(label)).price for label, row in ROWS.items() if row[3] == engine}


@pytest.mark.parametrize("label", ROWS)
def test_sensitivities_are_central_differences_of_bumped_quotes(label):
    engine = ROWS[label][3]
    with context(engine) as ctx:
        reported = ctx.evaluate(trade(label), ["Sensitivities"]).raw_sensitivities
    by_label = dict(reported)
    assert len(by_label) == len(reported)  # one entry per pillar
    assert set(by_label) <= set(RISK_FACTORS) | {SPREAD_LABELS.get(label)}
    moved = 0
    # Every quote and the spot: one the trade does not report must not move its value either.
    for quote in RISK_FACTORS:
        central = (prices(engine, quote, H)[label] - prices(engine, quote, -H)[label]) / (2 * H)
        assert by_label.get(quote, 0.0) == pytest.approx(central, rel=1e-6, abs=1e-3), quote
        moved += abs(central) > 1.0
    assert moved
    if label in SPREAD_LABELS:
        with context(engine) as ctx:
            up, down = (ctx.evaluate(trade(label, anchor_shift=s)).price for s in (H, -H))
        assert by_label[SPREAD_LABELS[label]] == pytest.approx((up - down) / (2 * H), rel=1e-6)


@pytest.mark.parametrize("label", ROWS)
def test_a_subclass_is_valued_by_its_base_row(label):
    base, _, _, engine = ROWS[label]
    sub = type("Desk" + base.__name__, (base,), {"__module__": __name__})
    with context(engine) as ctx:
        assert ctx.evaluate(trade(label, sub)).price == pytest.approx(prices(engine)[label], rel=1e-14)
