// The BondPricingAnchor class: a clean or dirty price, Z-spread or OAS that
// anchors native bond pricing. Made only by its named constructors, checked
// when it is used.
#include "bondpricinganchor.hpp"

#include <optional>
#include <string>

#include "conv.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

using instruments::BondPricingAnchor;

// Moves bond pricing anchors between Python and the native library and registers the Python class
// that wraps them. Input from Python passes through extract_bond_pricing_anchor, which takes a
// wrapped object or its dict form, runs validate on either and returns a copy. The named
// constructors wrap their number without that check, so a value the library refuses can sit in an
// object until it is extracted. from_dict goes through the extraction and so refuses such a value
// at once. to_dict goes the other way and writes a dict with one key, the name of the anchor's
// kind.
PyResult<BondPricingAnchor> extract_bond_pricing_anchor(PyObject* object) {
  std::optional<BondPricingAnchor> anchor;
  if (const BondPricingAnchor* held = instance_of<BondPricingAnchor>(object)) {
    // The anchor is copied out, so the result does not depend on how long the Python object lives.
    anchor = *held;
  } else {
    anchor = JV_TRY(conv::from_py<BondPricingAnchor>(object, "bond pricing anchor"));
  }
  // Both branches meet here because neither is enough alone: an object made by anchor_of has not
  // been validated yet.
  if (auto valid = anchor->validate(); !valid) return std::unexpected(conv::jv_err(std::move(valid).error()));
  return *anchor;
}

// Wraps the anchor as given; validate is not called here.
PyResult<Ref> new_bond_pricing_anchor(BondPricingAnchor anchor) { return new_instance(anchor); }

namespace {

// Make is a template argument, so each named constructor gets a function of its own whose address
// can be registered as a static method. A value that does not convert to a double returns its
// error before Make runs.
template <BondPricingAnchor (*Make)(double)>
PyResult<Ref> anchor_of(const Args& args) {
  return new_instance(Make(JV_TRY(args.f64("value"))));
}

// An existing BondPricingAnchor object is accepted as well as a dict, since the extraction tests
// for an instance first.
PyResult<Ref> anchor_from_dict(const Args& args) {
  return new_instance(JV_TRY(extract_bond_pricing_anchor(args["obj"])));
}

// Built here rather than through the record writer, which would turn a
// non-finite value into None.
PyResult<Ref> anchor_to_dict(const BondPricingAnchor& anchor) {
  Ref dict = JV_TRY(own(PyDict_New()));
  Ref value = JV_TRY(into_py(anchor.value()));
  // PyDict_SetItemString needs a null-terminated key, which this local string supplies; it has to
  // live until the call returns.
  const std::string key(instruments::name(anchor.kind()));
  // The dict takes its own reference to the value, so the one held by `value` is still released on
  // return.
  if (PyDict_SetItemString(dict.get(), key.c_str(), value.get()) < 0) return std::unexpected(PendingError::fetch());
  return dict;
}

// No constructor is registered, so Python code makes instances through the static methods below.
const Registered bond_pricing_anchor_class =
    ClassBuilder<BondPricingAnchor>(
        "BondPricingAnchor",
        "Market observable used to anchor native straight or callable bond pricing.\n\n"
        "Use one of the named constructors; clean and dirty prices are quoted per\n"
        "the bond's units. Price anchors imply Z-spread for straight bonds and OAS\n"
        "for bonds with an issuer-call schedule.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> jv.BondPricingAnchor.clean_price(99.5).to_dict()\n"
        "    {'CleanPrice': 99.5}")
        .static_method<&anchor_of<&BondPricingAnchor::clean_price>>("clean_price(value)",
                                                                    "Anchors the trade to a clean price.\n\n"
                                                                    "Arguments:\n"
                                                                    "    value (float): The price, per the bond's "
                                                                    "units (e.g. 99.5).")
        .static_method<&anchor_of<&BondPricingAnchor::dirty_price>>("dirty_price(value)",
                                                                    "Anchors the trade to a dirty price.\n\n"
                                                                    "Arguments:\n"
                                                                    "    value (float): The price with accrued "
                                                                    "interest, per the bond's units.")
        .static_method<&anchor_of<&BondPricingAnchor::z_spread>>(
            "z_spread(value)", "Anchors a straight bond to a continuously compounded Z-spread.\n\n"
                               "Arguments:\n"
                               "    value (float): The spread, as a decimal (0.01 is 100 bp).")
        .static_method<&anchor_of<&BondPricingAnchor::oas>>("OAS(value)",
                                                            "Anchors an issuer-call bond to an OAS.\n\n"
                                                            "Arguments:\n"
                                                            "    value (float): The spread, as a decimal.")
        .static_method<&anchor_from_dict>("from_dict(obj)",
                                          "Loads an anchor such as {\"CleanPrice\": 99.5} or {\"OAS\": 0.0075}.\n\n"
                                          "Arguments:\n"
                                          "    obj (dict): One of CleanPrice, DirtyPrice, ZSpread or OAS with its value.")
        .method<&anchor_to_dict>("to_dict($self)", "Serializes the native anchor enum.");

}  // namespace
}  // namespace jorvane::py
