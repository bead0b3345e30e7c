"""The MarketIndex class: constants, named constructors, parse, text forms,
equality and hashing."""

import inspect
import struct

import pytest

import jorvane as jv
from jorvane import Currency, JorvaneError, MarketIndex
from siphash import siphash13

NAMED = ("SOFR SOFRCompounded TermSOFR1m TermSOFR3m TermSOFR6m TermSOFR12m ESTR EURIBOR1m EURIBOR3m EURIBOR6m "
         "EURIBOR12m SONIA TONAR TIBOR3m TIBOR6m SARON CORRA AONIA NZONIA NOWA SWESTR ICP VIX").split()
CURRENCIES = [str(getattr(Currency, k)) for k in vars(Currency) if isinstance(getattr(Currency, k), Currency)]


def index_hash(kind, *, currencies=(), text=None):
    data = struct.pack("<Q", kind) + b"".join(struct.pack("<Q", CURRENCIES.index(c)) for c in currencies)
    if text is not None:
        data += text.encode() + b"\xff"
    return siphash13(data)


def test_class_constants_in_library_order():
    assert [k for k in vars(MarketIndex) if k in NAMED] == NAMED
    for kind, name in enumerate(NAMED):
        index = getattr(MarketIndex, name)
        assert type(index) is MarketIndex
        assert getattr(MarketIndex, name) is index
        assert str(index) == name and repr(index) == f"MarketIndex('{name}')"
        assert hash(index) == index_hash(kind)
    assert MarketIndex.__module__ == "jorvane"
    assert MarketIndex.__doc__.startswith("A market index: rate indices (SOFR, ESTR, ...), equity underlyings, FX\n")
    with pytest.raises(TypeError, match="cannot create"):
        MarketIndex()


@pytest.mark.parametrize("text, name", [("sofr", "SOFR"), ("Euribor3M", "EURIBOR3m"), ("vix", "VIX"),
                                        ("termsofr12M", "TermSOFR12m"), ("SWESTR", "SWESTR")])
def test_parse_is_case_insensitive_and_makes_new_objects(text, name):
    index = MarketIndex.parse(text)
    assert index == getattr(MarketIndex, name) and index is not getattr(MarketIndex, name)


@pytest.mark.parametrize("text", ["FX:EURUSD", "SOFR ", " SOFR", "", "€STR", "Credit(X)", "Equity", "Other", "EUR"])
def test_parse_refuses_anything_but_the_plain_names(text):
    with pytest.raises(JorvaneError) as e:
        MarketIndex.parse(text)
    assert str(e.value) == f"invalid MarketIndex '{text}' (expected one of: {', '.join(NAMED)})"


def test_data_variants_and_their_texts():
    assert str(MarketIndex.fx_pair("eur", Currency.USD)) == "FX:EURUSD"
    assert str(MarketIndex.collateral("USD", "USD")) == "COLL:USD/USD"
    assert str(MarketIndex.collateral(currency=Currency.EUR, collateral_currency="usd")) == "COLL:EUR/USD"
    assert str(MarketIndex.credit("ACME Corp")) == "CREDIT:ACME Corp"
    assert str(MarketIndex.other(" any 'text' ")) == " any 'text' "
    assert repr(MarketIndex.equity("")) == "MarketIndex('EQ:')"
    assert repr(MarketIndex.other("it's")) == "MarketIndex('it's')"  # no escaping
    assert str(MarketIndex.equity("naïve ☃")) == "EQ:naïve ☃"
    assert MarketIndex.SOFR.equity("X") == MarketIndex.equity(name="X")  # static, callable on an object


def test_equality_follows_the_library():
    assert MarketIndex.equity("ABC") != MarketIndex.credit("ABC")
    assert MarketIndex.equity("ABC") != MarketIndex.equity("abc")
    assert MarketIndex.other("SOFR") != MarketIndex.SOFR and str(MarketIndex.other("SOFR")) == "SOFR"
    assert MarketIndex.collateral("USD", "EUR") != MarketIndex.collateral("EUR", "USD")
    assert MarketIndex.fx_pair("EUR", "USD") == MarketIndex.fx_pair(Currency.EUR, Currency.USD)
    assert MarketIndex.SOFR != "SOFR" and not (MarketIndex.SOFR == "SOFR")
    with pytest.raises(TypeError):
        sorted([MarketIndex.SOFR, MarketIndex.ESTR])
    with pytest.raises(TypeError):
        MarketIndex.SOFR < MarketIndex.ESTR  # noqa: B015


def test_hash_of_every_shape():
    assert hash(MarketIndex.equity("ABC")) == index_hash(23, text="ABC")
    assert hash(MarketIndex.fx_pair("EUR", "USD")) == index_hash(24, currencies=("EUR", "USD"))
    assert hash(MarketIndex.collateral("GBP", "IDR")) == index_hash(25, currencies=("GBP", "IDR"))
    assert hash(MarketIndex.credit("")) == index_hash(26, text="")
    assert hash(MarketIndex.other("naïve")) == index_hash(27, text="naïve")
    book = {MarketIndex.equity("ABC"): 1, MarketIndex.credit("ABC"): 2, MarketIndex.SOFR: 3}
    assert book[MarketIndex.equity("ABC")] == 1 and book[MarketIndex.parse("sofr")] == 3 and len(book) == 3


def test_argument_errors():
    with pytest.raises(JorvaneError) as e:
        MarketIndex.fx_pair("USD", "USD")
    assert str(e.value) == "Invalid value error: FxPair: base and quote must differ, got USD/USD"
    # The first currency that fails is reported; the second is not looked at.
    with pytest.raises(JorvaneError, match=r"^invalid Currency 'USX' \(expected one of: USD, EUR, "):
        MarketIndex.fx_pair("USX", 5)
    with pytest.raises(JorvaneError, match="^invalid currency: expected a currency enum or string, got int$"):
        MarketIndex.collateral(5, "USX")
    with pytest.raises(TypeError, match=r"^MarketIndex.equity\(\) argument 'name' must be str, not int$"):
        MarketIndex.equity(5)
    with pytest.raises(TypeError, match=r"^MarketIndex.parse\(\) argument 's' must be str, not NoneType$"):
        MarketIndex.parse(None)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'quote'"):
        MarketIndex.fx_pair("EUR")


def test_signatures_and_docs():
    expected = {
        "parse": ("(s)", 'Parses a plain rate index from its name (e.g. `"SOFR"`),\ncase-insensitively.'),
        "equity": ("(name)", "An equity underlying identified by name."),
        "credit": ("(name)", "Credit curve of a reference entity, identified by name."),
        "other": ("(name)", "A custom index identified by name."),
        "fx_pair": ("(base, quote)", "A directed FX spot pair (1 base = x quote)."),
        "collateral": ("(currency, collateral_currency)",
                       "Collateral discount curve for cashflows in `currency` posted under a\n"
                       "CSA denominated in `collateral_currency`."),
    }
    for name, (signature, doc) in expected.items():
        method = getattr(MarketIndex, name)
        assert str(inspect.signature(method)) == signature and method.__doc__.split("\n\n")[0] == doc


def test_not_an_enumeration():
    with pytest.raises(TypeError):
        int(MarketIndex.SOFR)
    assert not isinstance(MarketIndex.SOFR, jv.Currency)
