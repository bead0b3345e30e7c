"""Messages that name the mistake: the input's text, its dates or the argument to change, around the
library's own texts, which stay for callers that match them."""

import pathlib
import sys

import pytest

import jorvane as jv

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import market  # noqa: E402

REF = market.REFERENCE


def swap(start, maturity="2031-12-14", currency="USD", index="SOFR"):
    return jv.Swap("S", start, maturity, 1e6, 0.03, currency, index)


def in_usd(call, **settings):
    with jv.PricingContext(market.quotes(), market.usd_curves(), **settings) as context:
        return call(context)


def in_eur_without_policy(call):
    with jv.PricingContext(market.quotes(), market.eur_curves(), fixings=market.fixings()) as context:
        return call(context)


CASES = [
    ("a date out of range, in a product", lambda: swap("2026-13-01"),
     ["Date parsing error: input is out of range", "'2026-13-01'", "start_date"]),
    ("a date out of range, in a trade", lambda: jv.Trade(swap(REF), "2026-02-30"),
     ["Date parsing error: input is out of range", "'2026-02-30'", "trade_date"]),
    ("a date with stray characters", lambda: jv.Date.parse("2026/12/14"),
     ["Date parsing error: input contains invalid characters", "'2026/12/14'", " s"]),
    ("a discount factor before the curve", lambda: in_usd(lambda c: c.curve("SOFR").discount_factor("2026-12-01")),
     ["Date needs to be greater than reference date", "2026-12-01", "2026-12-14"]),
    ("a reversed forward", lambda: in_usd(lambda c: c.curve("SOFR").forward_rate("2028-12-14", "2027-12-14")),
     ["Positive time required", "2028-12-14", "2027-12-14"]),
    ("a EUR currency on a SOFR swap", lambda: in_usd(lambda c: c.evaluate(jv.Trade(swap(REF, currency="EUR"), REF))),
     ["currency EUR does not match its index SOFR", "a USD index"]),
    ("a EUR book without a CSA policy", lambda: in_eur_without_policy(lambda c: None),
     ["COLL:EUR/USD", "usual fix is a CSA discount policy", "csa_policy=SingleCurveCSADiscountPolicy(\"EUR\""]),
    ("a seasoned trade without fixings", lambda: in_usd(lambda c: c.evaluate(jv.Trade(swap("2026-06-16"), REF))),
     ["Index SOFR not found in fixings data.", "SOFR on 2026-06-16", "fixings="]),
]


@pytest.mark.parametrize("call, parts", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_message_names_the_input_the_dates_or_the_argument(call, parts):
    with pytest.raises(jv.JorvaneError) as error:
        call()
    for part in parts:
        assert part in str(error.value)


def test_a_eur_trade_in_a_usd_context_is_pointed_at_the_policy():
    forward = jv.FxForward("F", "2027-12-14", "EUR", "USD", forward_price=1.19)
    with pytest.raises(jv.JorvaneError, match=r"Discount curve not found for index COLL:EUR/USD \(EUR cash flows "
                                              r"under USD collateral: give the context a CSA discount policy"):
        in_usd(lambda c: c.evaluate(jv.Trade(forward, REF)), fx=market.fx())
