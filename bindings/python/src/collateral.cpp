// The discount-policy classes: the single-curve CSA policy a context takes as
// its collateral, and the per-currency risk-free indices of fixed income.
#include "collateral.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

#include "conv.hpp"
#include "enums.hpp"
#include "products/kinds.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/record.hpp"

namespace jorvane::py {

// Connects two discount policies to Python in two different ways. The CSA policy class wraps the
// native object itself, built from two arguments or from a dict read through CsaPolicyRecord, and
// read back by its properties, to_dict and repr. The fixed-income class is described by a field
// table over the plain FixedIncomePolicy struct, whose pairs read_indices fills from a Python
// dict. The build method then folds those pairs, in order, into the native policy, so the order
// kept while reading decides which of two pairs for one currency wins.
core::FixedIncomeDiscountPolicy FixedIncomePolicy::build() const {
  core::FixedIncomeDiscountPolicy policy(prefer_instrument_index);
  for (const auto& [currency, index] : risk_free_indices) {
    // The policy built so far is given up as an rvalue and the result is assigned back; without
    // the assignment the added index would be lost.
    policy = std::move(policy).with_risk_free_index(currency, index);
  }
  return policy;
}

namespace {

using core::SingleCurveCSADiscountPolicy;

// The dict form {"collateral_currency", "collateral_index"}.
struct CsaPolicyRecord {
  // The member order matters: read() fills this struct by position, currency first, while the
  // native policy's constructor takes the index first.
  currencies::Currency collateral_currency;
  indices::MarketIndex collateral_index;
};

}  // namespace
}  // namespace jorvane::py

namespace jorvane::utils::record {
// The specialization has to stand in the record namespace and come before csa_from_dict, which
// uses it through from_py. That is why the py namespace is closed above and opened again below.
template <>
struct Record<py::CsaPolicyRecord> {
  static ReadResult<py::CsaPolicyRecord> read(const Input& in) {
    // A field's position here is the number the callback below receives: 0 for the currency, 1 for
    // the index. Reordering the names means changing the callback too.
    static constexpr std::array<Field, 2> fields{{{"collateral_currency"}, {"collateral_index"}}};
    // Both values start empty because they arrive one at a time, in the callback.
    std::optional<currencies::Currency> currency;
    std::optional<indices::MarketIndex> index;
    const StructSpec spec{"struct SingleCurveCSADiscountPolicy", fields};
    // An error from either nested read leaves the callback as its result, and JV_CHECK then
    // returns it from read().
    JV_CHECK(read_struct(in, spec, [&](std::size_t field, const Input& value) -> ReadResult<void> {
      if (field == 0) {
        currency = JV_TRY(Record<currencies::Currency>::read(value));
      } else {
        index = JV_TRY(Record<indices::MarketIndex>::read(value));
      }
      return {};
    }));
    // Both optionals are dereferenced without a test, which relies on read_struct succeeding only
    // after both fields have been delivered.
    return py::CsaPolicyRecord{*currency, std::move(*index)};
  }
};
}  // namespace jorvane::utils::record

namespace jorvane::py {
namespace {

// ---- SingleCurveCSADiscountPolicy ----

PyResult<SingleCurveCSADiscountPolicy> csa_new(const Args& args) {
  // The currency is converted first, so if both arguments are bad, its error is the one reported.
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["collateral_currency"]));
  indices::MarketIndex index = JV_TRY(conv::extract_market_index(args["collateral_index"]));
  // The native constructor takes the index before the currency, the reverse of the Python
  // signature.
  return SingleCurveCSADiscountPolicy(std::move(index), currency);
}

// The dict is read through the record reader above, not through the extract functions csa_new
// uses, so a change to the accepted input may be needed on both paths.
PyResult<Ref> csa_from_dict(const Args& args) {
  CsaPolicyRecord record = JV_TRY(conv::from_py<CsaPolicyRecord>(args["obj"], "CSA policy"));
  return new_instance(SingleCurveCSADiscountPolicy(std::move(record.collateral_index), record.collateral_currency));
}

// Gives the member of the Python Currency enum, whereas to_dict writes the currency as its string.
PyResult<Ref> csa_currency(const SingleCurveCSADiscountPolicy& policy) {
  return enums::member_of<EnumClass::Currency>(policy.collateral_currency());
}

PyResult<Ref> csa_index(const SingleCurveCSADiscountPolicy& policy) { return new_instance(policy.collateral_index()); }

// The two keys must stay the same as the field names in the record reader, or from_dict could not
// read this output back.
PyResult<Ref> csa_to_dict(const SingleCurveCSADiscountPolicy& policy) {
  Ref dict = JV_TRY(own(PyDict_New()));
  Ref currency = JV_TRY(into_py(currencies::as_str(policy.collateral_currency())));
  Ref index = JV_TRY(conv::write_py(policy.collateral_index()));
  // The second insertion is skipped when the first fails, so no further Python call is made while
  // an exception is pending.
  if (PyDict_SetItemString(dict.get(), "collateral_currency", currency.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "collateral_index", index.get()) < 0) {
    return std::unexpected(PendingError::fetch());
  }
  return dict;
}

// Values are printed without quotes, as in collateral_currency=EUR, so the text is for reading and
// is not a call that rebuilds the policy.
std::string csa_repr(const SingleCurveCSADiscountPolicy& policy) {
  return fmt::format("SingleCurveCSADiscountPolicy(collateral_currency={}, collateral_index={})",
                     currencies::as_str(policy.collateral_currency()), policy.collateral_index().to_string());
}

const Registered csa_policy_class =
    ClassBuilder<SingleCurveCSADiscountPolicy>(
        "SingleCurveCSADiscountPolicy",
        "Collateral currency and remuneration curve used by the single-curve CSA policy.\n\n"
        "Derivatives are discounted on the curve of their cash collateral: the remuneration index's\n"
        "curve in the collateral currency, the collateral curve `COLL:CCY/COLLATERAL` in another.\n\n"
        "Arguments:\n"
        "    collateral_currency (Currency or str): Currency the collateral is posted in.\n"
        "    collateral_index (MarketIndex or str): Index that remunerates it, e.g. \"SOFR\".\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> jv.SingleCurveCSADiscountPolicy(\"EUR\", \"ESTR\").to_dict()\n"
        "    {'collateral_currency': 'EUR', 'collateral_index': 'ESTR'}")
        .constructor<&csa_new>("SingleCurveCSADiscountPolicy(collateral_currency, collateral_index)")
        .static_method<&csa_from_dict>("from_dict(obj)",
                                       "Builds a policy from its dict form.\n\n"
                                       "Arguments:\n"
                                       "    obj (dict): `{\"collateral_currency\": ..., \"collateral_index\": ...}`.")
        .method<&csa_to_dict>("to_dict($self)", "Returns the policy as a dict, as `from_dict` reads it.")
        .property<&csa_currency>("collateral_currency", "Currency the collateral is posted in.")
        .property<&csa_index>("collateral_index", "Index that remunerates the collateral.")
        .repr<&csa_repr>();

// ---- FixedIncomeDiscountPolicy ----

PyResult<void> check_indices_form(const Args& args, std::string_view name) {
  // Tests only the container; keys and values are converted later by read_indices, which needs a
  // real dict because PyDict_Items fails on anything else. Subclasses of dict pass.
  if (!PyDict_Check(args[name])) return std::unexpected(args.wrong_type(name, "dict"));
  return {};
}

// {currency: index}, each pair converted in the dict's order.
PyResult<FixedIncomePolicy::Indices> read_indices(const Args& args, std::string_view name) {
  // A snapshot of the items: a converter that runs Python code cannot change
  // the dict under the walk.
  Ref items = JV_TRY(own(PyDict_Items(args[name])));
  // The size can be read once, as the list is a new one made for this function.
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  FixedIncomePolicy::Indices out;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // This is a borrowed reference: `items` keeps the tuple alive, and the tuple keeps its key and
    // value alive during the conversions. The unchecked macros fit because PyDict_Items returns a
    // list of two-element tuples.
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // The first key or value that fails to convert ends the read, and the pairs gathered so far
    // are dropped.
    const currencies::Currency currency = JV_TRY(conv::extract_currency(PyTuple_GET_ITEM(item, 0)));
    indices::MarketIndex index = JV_TRY(conv::extract_market_index(PyTuple_GET_ITEM(item, 1)));
    // Pairs are appended without a search for duplicates. If two different keys convert to the
    // same currency, both are kept here and build() settles which one counts.
    out.emplace_back(currency, std::move(index));
  }
  return out;
}

// Joins the reader and the form check into one field kind. This object, the table and the
// registered class below are defined in the order they depend on one another, since objects at
// namespace scope in one source file are initialized from top to bottom.
const FieldKind<FixedIncomePolicy::Indices> indices_kind{
    "dict", &read_indices, nullptr, nullptr, nullptr, false, &check_indices_form};

// risk_free_indices stands first, and the example passes its dict as the first positional
// argument, so swapping the entries would break such calls. prefer_instrument_index starts as true
// in the struct.
const FieldTable<FixedIncomePolicy> fixed_income_policy_fields{
    "FixedIncomeDiscountPolicy",
    "Per-currency bond discount curves, optionally overridden by the instrument's index.",
    {
        field("risk_free_indices", &FixedIncomePolicy::risk_free_indices, indices_kind,
              "{currency: index} of the curve that discounts bonds in each currency."),
        valued("prefer_instrument_index", &FixedIncomePolicy::prefer_instrument_index, products::flag_kind,
               "Whether a bond's own index, where it names one, wins."),
    },
    TableExtras<FixedIncomePolicy>().summary_first().example(
        ">>> import jorvane as jv\n"
        ">>> policy = jv.FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"EUR\": \"ESTR\"})\n"
        ">>> type(policy).__name__\n"
        "'FixedIncomeDiscountPolicy'")};

const Registered fixed_income_policy_class = fields_class(fixed_income_policy_fields);

}  // namespace
}  // namespace jorvane::py
