"""Discount-policy and bond pricing-anchor classes."""

import math

import pytest

import jorvane as jv


def test_csa_policy_reads_lower_case_codes_and_round_trips():
    policy = jv.SingleCurveCSADiscountPolicy("usd", "SOFR")
    assert policy.collateral_currency is jv.Currency.USD
    assert policy.collateral_index == jv.MarketIndex.parse("SOFR")
    assert policy.collateral_index is not policy.collateral_index
    assert policy.to_dict() == {"collateral_currency": "USD", "collateral_index": "SOFR"}
    assert list(policy.to_dict()) == ["collateral_currency", "collateral_index"]
    back = jv.SingleCurveCSADiscountPolicy.from_dict(policy.to_dict())
    assert back.collateral_currency is jv.Currency.USD
    assert repr(back) == "SingleCurveCSADiscountPolicy(collateral_currency=USD, collateral_index=SOFR)"
    assert back != policy  # equality is identity


def test_csa_policy_accepts_members_and_index_objects():
    policy = jv.SingleCurveCSADiscountPolicy(jv.Currency.EUR, jv.MarketIndex.parse("ESTR"))
    assert repr(policy) == "SingleCurveCSADiscountPolicy(collateral_currency=EUR, collateral_index=ESTR)"
    assert jv.SingleCurveCSADiscountPolicy.from_dict(
        {"collateral_currency": jv.Currency.EUR, "collateral_index": policy.collateral_index}
    ).to_dict() == {"collateral_currency": "EUR", "collateral_index": "ESTR"}


@pytest.mark.parametrize(
    "record, reason",
    [
        ({"collateral_currency": "usd", "collateral_index": "SOFR"}, "usd"),
        ({"collateral_currency": "USD"}, "missing field `collateral_index`"),
        ({"collateral_currency": "USD", "collateral_index": "SOFR", "x": 1}, "unknown field `x`"),
        ("USD", ""),
    ],
)
def test_csa_policy_from_dict_refusals(record, reason):
    with pytest.raises(jv.JorvaneError, match=r"^invalid CSA policy: ") as raised:
        jv.SingleCurveCSADiscountPolicy.from_dict(record)
    assert reason in str(raised.value)


@pytest.mark.parametrize(
    "currency, index, message",
    [
        ("XXX", "SOFR", "invalid Currency 'XXX'"),
        (1, "SOFR", "invalid currency: expected a currency enum or string, got int"),
        ("USD", 3.5, "invalid market index: expected a MarketIndex, string, or native tagged dict, got float"),
    ],
)
def test_csa_policy_constructor_refusals(currency, index, message):
    with pytest.raises(jv.JorvaneError, match=message):
        jv.SingleCurveCSADiscountPolicy(currency, index)


def test_fixed_income_policy_forms():
    assert isinstance(jv.FixedIncomeDiscountPolicy({}), jv.FixedIncomeDiscountPolicy)
    assert isinstance(jv.FixedIncomeDiscountPolicy({"USD": "SOFR", jv.Currency.EUR: "ESTR"}, False),
                      jv.FixedIncomeDiscountPolicy)
    with pytest.raises(TypeError, match="argument 'risk_free_indices' must be dict, not list"):
        jv.FixedIncomeDiscountPolicy([("USD", "SOFR")])
    with pytest.raises(TypeError, match="argument 'prefer_instrument_index' must be bool, not int"):
        jv.FixedIncomeDiscountPolicy({}, 1)
    with pytest.raises(jv.JorvaneError, match="invalid Currency 'XYZ'"):
        jv.FixedIncomeDiscountPolicy({"USD": "SOFR", "XYZ": "SOFR"})
    with pytest.raises(jv.JorvaneError, match="invalid market index"):
        jv.FixedIncomeDiscountPolicy({"USD": "NOPE"})


@pytest.mark.parametrize(
    "make, value, record",
    [
        (jv.BondPricingAnchor.clean_price, 99.5, {"CleanPrice": 99.5}),
        (jv.BondPricingAnchor.dirty_price, 101, {"DirtyPrice": 101.0}),
        (jv.BondPricingAnchor.z_spread, -0.01, {"ZSpread": -0.01}),
        (jv.BondPricingAnchor.OAS, 0.0075, {"OAS": 0.0075}),
    ],
)
def test_anchor_constructors_and_dict_round_trip(make, value, record):
    anchor = make(value)
    assert anchor.to_dict() == record
    assert jv.BondPricingAnchor.from_dict(record).to_dict() == record
    assert jv.BondPricingAnchor.from_dict(anchor).to_dict() == record


@pytest.mark.parametrize(
    "anchor, message",
    [
        (jv.BondPricingAnchor.clean_price(-1.0), "Clean and dirty bond prices must be positive"),
        (jv.BondPricingAnchor.dirty_price(0.0), "Clean and dirty bond prices must be positive"),
        ({"CleanPrice": -1.0}, "Clean and dirty bond prices must be positive"),
        (jv.BondPricingAnchor.z_spread(math.nan), "Bond pricing anchor must be finite"),
        ({"OAS": math.inf}, "Bond pricing anchor must be finite"),
        ({"Price": 1.0}, "^invalid bond pricing anchor: "),
        ({"CleanPrice": 1.0, "OAS": 1.0}, "^invalid bond pricing anchor: "),
        (None, "^invalid bond pricing anchor: "),
    ],
)
def test_anchor_refused_where_used(anchor, message):
    with pytest.raises(jv.JorvaneError, match=message):
        jv.BondPricingAnchor.from_dict(anchor)
    with pytest.raises(jv.JorvaneError, match=message):
        jv.Trade(object(), "2025-01-02").with_pricing_anchor(anchor)


def test_anchor_made_only_by_its_named_constructors():
    with pytest.raises(TypeError):
        jv.BondPricingAnchor()
    with pytest.raises(TypeError, match="argument 'value' must be float, not str"):
        jv.BondPricingAnchor.clean_price("99")
    assert math.isnan(jv.BondPricingAnchor.z_spread(math.nan).to_dict()["ZSpread"])
