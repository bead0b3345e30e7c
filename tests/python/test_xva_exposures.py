"""XVA exposures against the valuation. At zero volatility every expected exposure is the forward value of
the trades' remaining cashflows, worked out here from the stored fixings and today's curves, seasoned coupons
and foreign legs included; every reported sensitivity is the bump of the quote it is labelled with; and the
discounted profile sums to the figures."""

import datetime
import json
import math
import pathlib
import sys

import pytest

import jorvane as jv
from usd_eur_market import REF as USD_EUR_REF, market as usd_eur_market

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
sys.path.insert(0, str(EXAMPLES))
import demo  # noqa: E402
import market as example_market  # noqa: E402

DAY = datetime.timedelta(days=1)
CALENDARS = {"SOFR": "UnitedStates(Sofr)", "ESTR": "TARGET", "EURIBOR3m": "TARGET", "EURIBOR6m": "TARGET"}
OVERNIGHT = {"SOFR", "ESTR"}


def day(text):
    return datetime.date.fromisoformat(str(text))


def lgm(index, sigma=0.0, **kw):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}, **kw}


def zero_vol_config(indices, fx=()):
    return jv.XvaConfig.from_dict({"model_configs": [lgm(i) for i in indices],
                                   "fx_configs": [{"foreign_currency": c, "fx_vol": 0.0} for c in fx],
                                   "n_paths": 2, "seed": 42, "frequency": "Quarterly"})


# ---- the forward value of a swap's remaining cashflows, from the fixings and today's curves ----

def overnight_periods(calendar, start, end):
    """(observation day, its next business day, weight) of each day of an overnight coupon: the weight its
    part of the accrual, Actual360; a start off a business day observes the business day before it."""
    f = day(calendar.adjust(start.isoformat(), "Preceding"))
    out = []
    while f < end:
        n = f + DAY
        while not calendar.is_business_day(n.isoformat()):
            n += DAY
        out.append((f, n, (min(n, end) - max(f, start)).days / 360))
        f = n
    return out


def floating_amount(index, notional, start, end, reference, fixings, curve):
    """The coupon as history and today's curve of its index make it: a coupon not started is its period's
    forward, a started term coupon takes the fixing of its fixing date (two TARGET days before its start),
    a running overnight coupon compounds its days, those up to today (today's when published) from history,
    the rest projected."""
    df = lambda d: curve.discount_factor(d.isoformat())  # noqa: E731
    if start >= reference:
        return notional * (df(start) / df(end) - 1.0)
    calendar = jv.Calendar(CALENDARS[index])
    if index not in OVERNIGHT:
        fixing_date = calendar.advance(start.isoformat(), "-2D", "Unadjusted")
        return notional * fixings.fixing(index, str(fixing_date)) * (end - start).days / 360
    product = 1.0
    for b, e, w in overnight_periods(calendar, start, end):
        rate = None
        if b <= reference:
            try:
                rate = fixings.fixing(index, b.isoformat())
            except jv.JorvaneError:
                assert b == reference  # today's fixing may not be published yet
        if rate is None:
            rate = (df(b) / df(e) - 1.0) / ((e - b).days / 360)
        product *= 1.0 + w * rate
    return notional * (product - 1.0)


def remaining_cashflows(ctx, trade, index, fixings):
    """(payment date, signed amount) of every cashflow of a swap after the evaluation date: the fixed leg
    as the valuation states it, the floating coupons worked out here."""
    swap = trade.instrument
    reference = day(ctx.evaluation_date)
    table = ctx.evaluate(trade, ["Cashflows"]).cashflows
    receive_fixed = str(trade.side) == "LongReceive"
    curve = ctx.curve(index)
    out = []
    for leg in (0, 1):
        rows = table[table.leg_index == leg].sort_values("payment_date")
        sign = 1.0 if receive_fixed == (leg == 0) else -1.0
        previous = None
        for _, row in rows.iterrows():
            paid = day(row.payment_date)
            amount = row.amount
            if row.type == "FloatingRateCoupon":
                # Unpaid coupons only; each accrues (Actual360) from the previous one's payment date.
                start = paid - round(row.accrual_period * 360) * DAY
                assert previous is None or start == previous
                amount = floating_amount(index, swap.notional, start, paid, reference, fixings, curve)
                previous = paid
            out.append((paid, sign * amount))
    return out


def forward_values(ctx, cashflows, dates, discount):
    """Today's value of the cashflows paid after each date, carried to that date on the discount curve."""
    df = lambda d: discount.discount_factor(d.isoformat())  # noqa: E731
    return [sum(a * df(paid) for paid, a in cashflows if paid > day(t)) / df(day(t)) for t in dates]


# ---- the demo book and seasoned trades, each under its currency's own overnight collateral ----

def published(fixings, indices_dates):
    """A store of the fixings as they are published: the overnight indices on the business days of their
    calendars, the term indices only on the fixing dates asked for."""
    values = {}
    for index in ("SOFR", "ESTR"):
        calendar = jv.Calendar(CALENDARS[index])
        rows = fixings.to_dataframe(index)
        values[index] = {d: v for d, v in zip(rows["date"], rows["value"]) if calendar.is_business_day(d)}
    for index, dates in indices_dates.items():
        values[index] = {d: fixings.fixing(index, d) for d in dates}
    return jv.FixingStore.from_dict({"values": values})


def term_fixing_dates(book, reference):
    """The fixing dates of the running term coupons of a book of (index, trade) pairs, two TARGET days before
    their starts: all a valuation reads of their history."""
    out = {}
    target = jv.Calendar("TARGET")
    for index, trade in book:
        if index in OVERNIGHT:
            continue
        months = {"Quarterly": 3, "Semiannual": 6}[demo.CONVENTIONS[index][2]]
        start = running = day(trade.instrument.start_date)
        while start < day(reference):
            running, start = start, add_months(start, months)
        if running < day(reference):
            out.setdefault(index, set()).add(str(target.advance(running.isoformat(), "-2D", "Unadjusted")))
    return {i: sorted(dates) for i, dates in out.items()}


def add_months(d, months):
    month = d.month - 1 + months
    year = d.year + month // 12
    month = month % 12 + 1
    return datetime.date(year, month, min(d.day, [31, 29 if year % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30,
                                                   31, 30, 31][month - 1]))


def seasoned_book():
    """Swaps of every index of the demo market, started last week and half a year before its date, and two
    whose running period starts on a holiday (Thanksgiving for SOFR, a Sunday for EURIBOR6m)."""
    specs = []
    for index in ("SOFR", "ESTR", "EURIBOR3m", "EURIBOR6m"):
        for start in ("2026-12-07", "2026-06-15"):
            specs.append((f"{index}-{start}", index, start, "2029-06-15"))
    specs += [("SOFR-THANKSGIVING", "SOFR", "2025-11-26", "2028-11-26"),
              ("EURIBOR6m-SUNDAY", "EURIBOR6m", "2026-05-01", "2029-11-01")]
    out = []
    for k, (ident, index, start, maturity) in enumerate(specs):
        ccy, fixed, floating, day_counter = demo.CONVENTIONS[index]
        swap = jv.Swap(ident, start, maturity, 10e6 + 1e6 * k, 0.025, ccy, index, day_counter=day_counter,
                       compounding="Simple", rate_frequency="Annual", fixed_leg_frequency=fixed,
                       floating_leg_frequency=floating)
        out.append((ccy, index, jv.Trade(swap, demo.REFERENCE, "PayShort" if k % 2 else "LongReceive")))
    return out


@pytest.fixture(scope="module")
def demo_market():
    """The demo's two contexts over the published fixings of the demo book and the seasoned trades."""
    quotes = jv.QuoteStore.from_json(str(demo.DATA / "quotes.json"))
    stored = jv.FixingStore.from_json(str(demo.DATA / "fixings.json"))
    fx = jv.FxStore.from_json(str(demo.DATA / "fx.json"))
    book = demo.trades() + seasoned_book()
    fixings = published(stored, term_fixing_dates([(i, t) for _, i, t in book], demo.REFERENCE))
    contexts = demo.contexts(quotes, fixings, fx)
    for c in contexts.values():
        c.initialize()
    return contexts, fixings, book


def test_every_expected_exposure_is_the_forward_value_of_the_remaining_cashflows(demo_market):
    contexts, fixings, book = demo_market
    misses = {}
    for ccy, index, trade in book:
        ctx = contexts[ccy]
        base = "SOFR" if ccy == "USD" else "ESTR"
        terms = jv.CsaTerms(base, ccy, 0.01, 0.4)
        profile = ctx.run_xva(zero_vol_config(dict.fromkeys([base, index])), [jv.NettingSet("a", [trade], terms)])
        frame = profile.exposures[0].to_dataframe()
        expected = forward_values(ctx, remaining_cashflows(ctx, trade, index, fixings), frame["date"],
                                  ctx.curve(base))
        notional = trade.instrument.notional
        identifier = trade.instrument.identifier
        assert frame["ee"][0] == pytest.approx(ctx.evaluate(trade).price, abs=1e-8 * notional), identifier
        worst = max(abs(a - b) for a, b in zip(frame["ee"], expected)) / notional
        if worst > 1e-8:
            misses[identifier] = worst
    assert misses == {}


def test_a_missing_fixing_of_a_started_coupon_is_refused_before_any_path(demo_market):
    contexts, fixings, book = demo_market
    ccy, index, trade = next(b for b in book if b[2].instrument.identifier == "EUR-SEASONED-REC")
    # The store without the fixing of the running coupon's fixing date, 2026-09-11.
    values = {}
    for i in ("SOFR", "ESTR", "EURIBOR3m", "EURIBOR6m"):
        rows = fixings.to_dataframe(i)
        values[i] = {d: v for d, v in zip(rows["date"], rows["value"]) if not (i == index and d == "2026-09-11")}
    with jv.PricingContext(contexts[ccy].quotes, contexts[ccy].curve_configurations,
                           fixings=jv.FixingStore.from_dict({"values": values}),
                           csa_policy=jv.SingleCurveCSADiscountPolicy("EUR", "ESTR")) as ctx:
        with pytest.raises(jv.JorvaneError) as raised:
            ctx.run_xva(zero_vol_config(["ESTR", index]),
                        [jv.NettingSet("clientE", [trade], jv.CsaTerms("ESTR", "EUR", 0.01, 0.4))])
    assert str(raised.value) == (
        "preparing the claims of trade 'EUR-SEASONED-REC' in netting set 'clientE': Not found error: Fixings of "
        "index EURIBOR6m for date 2026-09-11 not found in fixings data.")


# ---- foreign claims under a USD CSA ----

COLL = {"Collateral": ["EUR", "USD"]}
START, END = "2024-06-17", "2029-06-17"
FOREIGN = {
    "X": lambda: jv.CrossCurrencySwap("X", START, END, 1e6, 1.1e6, "EUR", "USD", "ESTR", "SOFR"),
    "F": lambda: jv.FixFloatCrossCurrencySwap("F", START, END, 1e6, 1.1e6, 0.03, "EUR", "USD", "SOFR"),
    "S": lambda: jv.Swap("S", START, END, 1e6, 0.03, "EUR", "EURIBOR6m"),
    "B": lambda: jv.BasisSwap("B", START, END, 1e6, "EUR", "EURIBOR3m", "EURIBOR6m", pay_spread=0.001),
}
ORDERS = [["SOFR", "ESTR", "EURIBOR6m", "EURIBOR3m", COLL], [COLL, "EURIBOR3m", "EURIBOR6m", "ESTR", "SOFR"],
          ["SOFR", "EURIBOR6m", COLL, "ESTR", "EURIBOR3m"]]


def usd_csa_market():
    return usd_eur_market(csa_policy=jv.SingleCurveCSADiscountPolicy("USD", "SOFR"))


def market_forward_values(ctx, trade, dates):
    """Each cashflow valued at today's market: a USD one on SOFR, a EUR one at the spot on EUR cash under
    USD collateral; carried to each date on SOFR. The legs' signs are the ones that give the trade's value."""
    table = ctx.evaluate(trade, ["Cashflows"]).cashflows
    sofr, coll = ctx.curve("SOFR"), ctx.curve(jv.MarketIndex.collateral("EUR", "USD"))
    spot = ctx.fx.rate("EUR", "USD")
    legs = {}
    for _, row in table.iterrows():
        pv = row.amount * (-1.0 if row.type == "Disbursement" else 1.0)
        pv *= spot * coll.discount_factor(row.payment_date) if row.currency == "EUR" else sofr.discount_factor(
            row.payment_date)
        legs.setdefault(row.leg_index, []).append((day(row.payment_date), pv))
    value = ctx.evaluate(trade).price
    signs = min(((1, -1), (-1, 1)), key=lambda s: abs(sum(s[k] * pv for k in (0, 1) for _, pv in legs[k]) - value))
    flows = [(paid, signs[k] * pv) for k in (0, 1) for paid, pv in legs[k]]
    return [sum(pv for paid, pv in flows if paid > day(t)) / sofr.discount_factor(t) for t in dates]


@pytest.mark.parametrize("name", list(FOREIGN))
def test_foreign_claims_under_a_usd_csa_are_worth_their_market_forward_value(name):
    trade = jv.Trade(FOREIGN[name](), USD_EUR_REF, "LongReceive")
    with usd_csa_market() as ctx:
        profiles = [ctx.run_xva(zero_vol_config(order, fx=["EUR"]),
                                [jv.NettingSet("a", [trade], jv.CsaTerms("SOFR", "USD", 0.01, 0.4))]).exposures[0]
                    for order in ORDERS]
        frame = profiles[0].to_dataframe()
        expected = market_forward_values(ctx, trade, frame["date"])
        value = ctx.evaluate(trade).price
    assert frame["ee"][0] == pytest.approx(value, abs=1e-8 * 1e6)
    assert list(frame["ee"]) == pytest.approx(expected, abs=1e-8 * 1e6)
    # Which curve the FX factor drifts on does not follow the list's order.
    for other in profiles[1:]:
        assert list(other.to_dataframe()["ee"]) == pytest.approx(list(frame["ee"]), abs=1e-9 * 1e6)


def test_an_fx_factor_without_the_curve_it_drifts_on_is_refused():
    trade = jv.Trade(FOREIGN["X"](), USD_EUR_REF, "LongReceive")
    with usd_csa_market() as ctx:
        with pytest.raises(jv.JorvaneError) as raised:
            ctx.run_xva(zero_vol_config(["SOFR", "ESTR"], fx=["EUR"]),
                        [jv.NettingSet("a", [trade], jv.CsaTerms("SOFR", "USD", 0.01, 0.4))])
    assert str(raised.value) == (
        "Not found error: The FX factor of EUR drifts on COLL:EUR/USD, the curve EUR claims are discounted on "
        "under the USD collateral, which the XVA engine does not simulate; add an LgmModelConfig (and bootstrap "
        "the curve) for COLL:EUR/USD")


# ---- sensitivities under the quotes they are labelled with, against bump-and-rerun on the same seed ----

def example_record(shift=None, files=("rate_options.json",)):
    """The example market's quote record with the quotes of `files`, the quote shift[0] moved by shift[1]."""
    record = json.loads((example_market.DATA / "quotes.json").read_text())
    for name in files:
        record["quotes"] += json.loads((example_market.DATA / name).read_text())["quotes"]
    if shift:
        for q in record["quotes"]:
            if q["identifier"] == shift[0]:
                for level in ("bid", "mid", "ask"):
                    if q.get(level) is not None:
                        q[level] += shift[1]
    return record


def bumped(run, label, h):
    """The central difference of run(shift) in the quote `label`."""
    return (run((label, h)) - run((label, -h))) / (2 * h)


def swaption_cube_market(shift=None):
    store = jv.QuoteStore.from_dict(example_record(shift))
    cubes = jv.VolatilityCubeConfiguration.from_dict_list(
        {"market_index": "EURIBOR6m", "volatility_type": "Black", "smile_type": "Strike",
         "quotes": example_market.ids(store, "Swaption_EUR_EURIBOR6m")})
    return jv.PricingContext(store, example_market.eur_curves(), fixings=example_market.fixings(),
                             csa_policy=example_market.EUR_CSA, volatility_cubes=cubes)


def eur_payer():
    swap = jv.Swap("P", "2026-12-16", "2036-12-16", 10e6, 0.0288, "EUR", "EURIBOR6m", compounding="Simple",
                   rate_frequency="Annual", fixed_leg_frequency="Annual", floating_leg_frequency="Semiannual")
    return jv.Trade(swap, demo.REFERENCE, "LongReceive")


# The cube's 5Y-tenor swaptions struck at the basket's strike, whichever strike of a pillar the cube lists
# first (0.02); a strike between the nodes reads the two around it.
@pytest.mark.parametrize("strike, read", [(0.0275, ["0.0275"]), (0.03, ["0.0275", "0.035"])])
def test_vol_sensitivities_of_a_calibrated_model_are_those_of_the_quotes_the_calibration_reads(strike, read):
    calibrated = {"Calibrated": {"source": {"Cube": {"market_index": "EURIBOR6m"}},
                                 "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": strike}}}}
    config = jv.XvaConfig.from_dict({"model_configs": [{"market_index": "EURIBOR6m", "lambda": 0.03,
                                                        "parameter_source": calibrated},
                                                       {"market_index": "ESTR", "driver": "EURIBOR6m"}],
                                     "n_paths": 32, "seed": 7, "frequency": "Quarterly"})
    sets = [jv.NettingSet("c", [eur_payer()], jv.CsaTerms("ESTR", "EUR", 0.01, 0.4, funding_spread=0.005))]

    def run(shift=None):
        with swaption_cube_market(shift) as ctx:
            return ctx.run_xva(config, sets)

    reported = run().sensitivities
    vols = dict((p, v) for p, v in zip(reported.parameter, reported.value) if p.startswith("Swaption"))
    expected = {f"Swaption_EUR_EURIBOR6m_{e}_5Y_Absolute_{k}_Black" for e in ("1Y", "2Y", "5Y", "10Y") for k in read}
    assert set(vols) == expected
    total = lambda shift: run(shift).xva_values.value.sum()  # noqa: E731
    for label, value in vols.items():
        assert value == pytest.approx(bumped(total, label, 1e-6), rel=1e-6), label
    if strike == 0.0275:
        # The quote the basket's strike replaced is read by nothing.
        assert bumped(total, "Swaption_EUR_EURIBOR6m_5Y_5Y_Absolute_0.02_Black", 1e-6) == 0.0


def credit_market(shift=None):
    store = jv.QuoteStore.from_dict(example_record(shift, files=("credit.json",)))
    credit = jv.CreditCurveConfiguration.from_dict_list(
        [{"market_index": {"Credit": "Acme"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
          "quotes": example_market.ids(store, "Cds_Acme_USD")}])
    return jv.PricingContext(store, example_market.usd_curves(), fixings=example_market.fixings(),
                             credit_curves=credit)


def test_credit_sensitivities_of_a_credit_curve_are_those_of_its_cds_and_discount_quotes():
    config = jv.XvaConfig.from_dict({"model_configs": [lgm("SOFR", 0.01)], "n_paths": 32, "seed": 7,
                                     "frequency": "Quarterly"})
    swap = jv.Swap("P", "2026-12-16", "2036-12-16", 10e6, 0.0354, "USD", "SOFR", compounding="Simple",
                   rate_frequency="Annual", fixed_leg_frequency="Annual", floating_leg_frequency="Annual")
    terms = jv.CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.005, credit_index={"Credit": "Acme"})
    sets = [jv.NettingSet("c", [jv.Trade(swap, demo.REFERENCE, "PayShort")], terms)]

    def run(shift=None):
        with credit_market(shift) as ctx:
            return ctx.run_xva(config, sets)

    reported = run().sensitivities
    reported = dict(zip(reported.parameter, reported.value))
    with credit_market() as ctx:
        cds = example_market.ids(ctx.quotes, "Cds_Acme_USD")
        ois = example_market.ids(ctx.quotes, "OIS_USD_SOFR")
    # The curve's own quotes under the netting set's CVA; the discount quotes under the strip add to the same
    # quotes' sensitivities through the exposures: one figure per quote.
    assert {f"c.CVA.{q}" for q in cds} | set(ois) <= set(reported)
    assert not any("pillar" in label for label in reported)
    largest = max(abs(v) for v in reported.values())
    total = lambda shift: run(shift).xva_values.value.sum()  # noqa: E731
    misses = {}
    for quote, label in [(q, f"c.CVA.{q}") for q in cds] + [(q, q) for q in ois]:
        fd = bumped(total, quote, 1e-6)
        if abs(reported[label] - fd) > 1e-6 * largest:
            misses[label] = (reported[label], fd)
    assert misses == {}


# ---- the discounted profile is what the figures sum ----

def test_the_discounted_profile_sums_to_cva_and_fva():
    spread, recovery, funding = 0.012, 0.35, 0.004
    terms = {"plain": jv.CsaTerms("SOFR", "USD", spread, recovery, funding_spread=funding),
             "margined": jv.CsaTerms("SOFR", "USD", spread, recovery, funding_spread=funding, variation_margin=True,
                                     counterparty_threshold=2e5, own_threshold=1e5)}
    trades = [jv.Trade(FOREIGN["X"](), USD_EUR_REF, "LongReceive"),
              jv.Trade(jv.Swap("U", START, END, 3e6, 0.041, "USD", "SOFR"), USD_EUR_REF, "PayShort")]
    config = jv.XvaConfig.from_dict({"model_configs": [lgm(i, 0.01) for i in ORDERS[0]],
                                     "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}],
                                     "n_paths": 64, "seed": 3, "frequency": "Quarterly"})
    with usd_csa_market() as ctx:
        result = ctx.run_xva(config, [jv.NettingSet(name, trades, t) for name, t in terms.items()])
        sofr = ctx.curve("SOFR")
    figures = {(n, m): v for n, m, v in zip(result.xva_values.netting_set, result.xva_values.measure,
                                            result.xva_values.value)}
    for profile in result.exposures:
        frame = profile.to_dataframe()
        dates = [day(d) for d in frame["date"]]
        t = [(d - dates[0]).days / 365 for d in dates]
        survival = [math.exp(-spread / (1 - recovery) * x) for x in t]
        cva = (1 - recovery) * sum(frame["discounted_epe"][i] * (survival[i - 1] - survival[i])
                                   for i in range(1, len(t)))
        fva = sum(frame["discounted_ee"][i] * funding * (t[i] - t[i - 1]) for i in range(1, len(t)))
        assert cva == pytest.approx(figures[profile.netting_set, "CVA"], rel=1e-10)
        assert fva == pytest.approx(figures[profile.netting_set, "FVA"], rel=1e-10)
        assert profile.discounted_epe == list(frame["discounted_epe"])
        assert profile.discounted_ee == list(frame["discounted_ee"])
        assert profile.discounted_ene == list(frame["discounted_ene"])
        # Today nothing is discounted; the parts add up to the whole.
        assert frame["discounted_ee"][0] == pytest.approx(frame["ee"][0], rel=1e-12)
        assert list(frame["discounted_epe"] + frame["discounted_ene"]) == pytest.approx(
            list(frame["discounted_ee"]), rel=1e-12, abs=1e-9)
        # The plain profile is the same exposure in each date's money: the
        # discounted one over the base curve's discount factor, margin included.
        factors = [sofr.discount_factor(d) for d in frame["date"]]
        for column in ("epe", "ene", "ee"):
            assert list(frame[column]) == pytest.approx(
                [x / f for x, f in zip(frame["discounted_" + column], factors)], rel=1e-14, abs=1e-300)
    plain, margined = (p.to_dataframe() for p in result.exposures[::-1])
    assert all(m <= p for m, p in zip(margined["epe"], plain["epe"]))
    assert figures["margined", "CVA"] < figures["plain", "CVA"]
