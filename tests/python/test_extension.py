"""Trade and the extension base classes Instrument, Pricer and MarketDataProvider."""

import datetime
import gc
import inspect
import math
import weakref

import pytest

import jorvane as jv
from threads import on_another_thread


# ---- Trade ----

def test_trade_defaults_and_signature():
    instrument = object()
    trade = jv.Trade(instrument, "2025-01-02")
    assert trade.instrument is instrument
    assert trade.side is jv.Side.LongReceive
    assert trade.num_contracts == 1.0
    assert (trade.notional, trade.domestic_notional, trade.foreign_notional, trade.pricing_anchor,
            trade.settlement_date, trade.spread_day_counter) == (None,) * 6
    assert str(inspect.signature(jv.Trade)) == (
        "(instrument, trade_date, side=None, *, notional=None, domestic_notional=None, foreign_notional=None, "
        "num_contracts=1.0, pricing_anchor=None, settlement_date=None, spread_day_counter=None)")


def test_trade_fields_read_back():
    trade = jv.Trade(jv.Instrument("B"), datetime.date(2025, 1, 2), "pay", notional=1e6, domestic_notional=2,
                     foreign_notional=3.5, num_contracts=4, pricing_anchor={"CleanPrice": 99.5},
                     settlement_date=jv.Date(2025, 1, 6), spread_day_counter="actual360")
    assert trade.side is jv.Side.PayShort
    assert (trade.notional, trade.domestic_notional, trade.foreign_notional, trade.num_contracts) == (
        1e6, 2.0, 3.5, 4.0)
    assert trade.trade_date == jv.Date(2025, 1, 2)
    assert trade.settlement_date == jv.Date(2025, 1, 6)
    assert trade.spread_day_counter is jv.DayCounter.Actual360
    assert trade.pricing_anchor.to_dict() == {"CleanPrice": 99.5}
    assert repr(trade) == "Trade(instrument=Instrument(identifier='B'), trade_date='2025-01-02', side=PayShort)"


@pytest.mark.parametrize("side", ["pay", "Short", "PAYSHORT", jv.Side.PayShort])
def test_trade_side_forms(side):
    assert jv.Trade(None, "2025-01-02", side).side is jv.Side.PayShort


@pytest.mark.parametrize("field", ["notional", "domestic_notional", "foreign_notional", "num_contracts"])
@pytest.mark.parametrize("value", [-1.0, math.nan, math.inf, -math.inf, -1e-300])
def test_trade_amounts_must_be_finite_and_non_negative(field, value):
    with pytest.raises(ValueError, match="^position amounts must be finite and non-negative; use side for direction$"):
        jv.Trade(None, "2025-01-02", **{field: value})


@pytest.mark.parametrize("field", ["notional", "domestic_notional", "foreign_notional", "num_contracts"])
def test_trade_zero_amounts_accepted(field):
    assert getattr(jv.Trade(None, "2025-01-02", **{field: 0.0}), field) == 0.0
    assert getattr(jv.Trade(None, "2025-01-02", **{field: -0.0}), field) == 0.0


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"notional": "1"}, TypeError, "argument 'notional' must be float, not str"),
        ({"num_contracts": None}, TypeError, "argument 'num_contracts' must be float, not NoneType"),
        ({"side": "sideways"}, jv.JorvaneError, "invalid Side 'sideways'"),
        ({"side": 1}, jv.JorvaneError, "invalid side: expected a side enum or string, got int"),
        ({"trade_date": "2025-13-01"}, jv.JorvaneError, "."),
        ({"trade_date": 5}, jv.JorvaneError, "invalid date: expected a Date"),
        ({"pricing_anchor": {"CleanPrice": -1.0}}, jv.JorvaneError, "Clean and dirty bond prices must be positive"),
        ({"pricing_anchor": 99.5}, jv.JorvaneError, "^invalid bond pricing anchor: "),
        ({"spread_day_counter": "Act999"}, jv.JorvaneError, "invalid DayCounter"),
        ({"notional": -1.0, "trade_date": 5}, ValueError, "position amounts"),
    ],
)
def test_trade_refusals(kwargs, error, message):
    arguments = {"instrument": None, "trade_date": "2025-01-02"} | kwargs
    with pytest.raises(error, match=message):
        jv.Trade(**arguments)


def test_with_pricing_anchor_makes_a_plain_trade():
    class Position(jv.Trade):
        pass

    instrument = jv.Instrument("B")
    trade = Position(instrument, "2025-01-02", notional=5.0, pricing_anchor=jv.BondPricingAnchor.z_spread(0.01))
    other = trade.with_pricing_anchor(jv.BondPricingAnchor.OAS(0.02))
    assert type(other) is jv.Trade and type(trade) is Position
    assert other.instrument is instrument and other.notional == 5.0
    assert other.pricing_anchor.to_dict() == {"OAS": 0.02}
    assert trade.pricing_anchor.to_dict() == {"ZSpread": 0.01}


def test_trade_repr_propagates_the_instruments_failure():
    class Broken:
        def __repr__(self):
            raise KeyError("no repr")

    with pytest.raises(KeyError):
        repr(jv.Trade(Broken(), "2025-01-02"))


# ---- Instrument, Pricer, MarketDataProvider ----

def test_instrument_keeps_its_identifier_and_ignores_the_rest():
    instrument = jv.Instrument("X", 1, 2, k=3)
    assert instrument.identifier == "X"
    assert repr(instrument) == "Instrument(identifier='X')"
    with pytest.raises(TypeError, match="argument 'identifier' must be str, not int"):
        jv.Instrument(5)

    class Renamed(jv.Instrument):
        def __init__(self, identifier, rate):
            super().__init__("renamed-" + identifier)
            self.rate = rate

    renamed = Renamed("A", rate=0.05)
    assert renamed.identifier == "renamed-A" and renamed.rate == 0.05
    with pytest.raises(TypeError, match="argument 'identifier' must be str, not int"):
        jv.Instrument.__init__(renamed, 3)
    jv.Instrument.__init__(renamed, "again")
    assert renamed.identifier == "again"


def test_pricer_base():
    pricer = jv.Pricer()
    with pytest.raises(NotImplementedError, match=r"^Pricer.evaluate\(trade, requests, context\) must be implemented$"):
        pricer.evaluate(None, [], None)
    assert pricer.market_data_request(None) is None
    assert pricer.discount_policy is None
    policy = object()
    pricer.set_discount_policy(policy)
    assert pricer.discount_policy is policy
    pricer.set_discount_policy(None)
    assert pricer.discount_policy is None

    class Flat(jv.Pricer):
        def evaluate(self, trade, requests, context):
            return jv.EvaluationResults(context.evaluation_date, trade.identifier, price=1.0)

    class Provider(jv.MarketDataProvider):
        @property
        def evaluation_date(self):
            return jv.Date(2025, 1, 2)

    result = Flat().evaluate(jv.Instrument("I"), [jv.Request.Value], Provider())
    assert result.price == 1.0 and result.evaluation_date == jv.Date(2025, 1, 2)


def test_market_data_provider_base():
    with pytest.raises(NotImplementedError, match="^MarketDataProvider.evaluation_date must be implemented$"):
        jv.MarketDataProvider().evaluation_date
    provider = jv.MarketDataProvider()
    provider.curve = lambda index: None
    assert provider.curve("SOFR") is None


@pytest.mark.parametrize(
    "make, use, name",
    [
        (lambda: jv.Trade(None, "2025-01-02"), lambda t: t.side, "jorvane::extension::Trade"),
        (lambda: jv.Instrument("X"), lambda i: i.identifier, "jorvane::extension::Instrument"),
        (jv.Pricer, lambda p: p.market_data_request(None), "jorvane::extension::Pricer"),
        (jv.MarketDataProvider, lambda p: p.evaluation_date, "jorvane::extension::MarketDataProvider"),
    ],
)
def test_objects_stay_on_their_thread(make, use, name):
    obj = make()
    error = on_another_thread(lambda: use(obj))
    assert error is not None and str(error) == f"{name} is unsendable, but sent to another thread"


def test_cycles_through_held_objects_are_collected():
    class Holder:
        pass

    holder = Holder()
    trade = jv.Trade(holder, "2025-01-02")
    holder.trade = trade
    class Watched(jv.Pricer):
        pass

    pricer = Watched()
    pricer.set_discount_policy(pricer)
    watched = [weakref.ref(holder), weakref.ref(pricer)]
    del holder, trade, pricer
    gc.collect()
    assert [w() for w in watched] == [None, None]
