/*
 * Assembles docstring text for nested configuration records out of smaller blocks. Each function
 * returns lines that start at column zero, and a block that contains another splices it in with
 * indent_lines at the depth of the enclosing key. The calibration keys go into the parameter
 * source, that into the models, and those into the per-index entry, so a change to an inner block
 * shows in each outer one. The zero curve's block stands alone.
 */
#include "recorddocs.hpp"

#include "toolkit/fields.hpp"

namespace jorvane::py::docs {

namespace {

// Which options of a built surface or cube a model is calibrated to.
std::string calibration_keys() {
  // The last line ends in a line break like the others, because callers put more text straight
  // after the block. Nested keys are already indented here relative to column zero, and the
  // callers' shifts add to that: within model_entry_keys the source line ends up 4 + 8 + 4 = 16
  // spaces in.
  return "- source (dict): The context's volatility surface (its caplets) or cube (its swaptions):\n"
         "    - Surface (dict): A volatility surface:\n"
         "        - market_index (MarketIndex or str): Index of the surface.\n"
         "    - Cube (dict): A volatility cube:\n"
         "        - market_index (MarketIndex or str): Index of the cube.\n"
         "- calibration_basket (dict): Which of the source's options are calibrated to. Default: all.\n"
         "    - expiries (list of str): Option expiries kept, e.g. [\"1Y\", \"2Y\"]; [] keeps none.\n"
         "      Default: None (every expiry).\n"
         "    - tenors (list of str): Underlying tenors kept: a cube quote's swap tenor, a surface\n"
         "      quote's index tenor. Default: None (every tenor).\n"
         "    - strike (str or dict): The strike of every option in place of its quote's own: \"Atm\",\n"
         "      {\"Absolute\": 0.03} or {\"Relative\": 0.005}. Default: None (the quotes' strikes).\n"
         "        - Absolute (float): A strike rate, a decimal (0.03 for 3%).\n"
         "        - Relative (float): An offset from the at-the-money strike, a decimal (0.005 for +50bp).\n";
}

}  // namespace

std::string rate_parameter_source_keys() {
  // The adjacent literals join into one before the plus applies, so the sum is a literal and a
  // std::string. The shift is 4 because the spliced keys belong to Calibrated, which sits at
  // column zero.
  return "- Fixed (dict): A sigma given:\n"
         "    - sigma (float): Normal volatility of the short rate, a decimal a square-root year\n"
         "      (0.01 for 1%, 100bp).\n"
         "- Calibrated (dict): A sigma schedule bootstrapped in expiry order to the options of a built\n"
         "  surface or cube, at the model's mean reversion:\n" +
         indent_lines(calibration_keys(), 4);
}

std::string model_keys() {
  // The shift is 8 because parameter_source is itself 4 in. Only HullWhite spells out the
  // calibration keys; the other two models refer back to it by name, so it has to stay in the text
  // and ahead of them. BrownianMotion writes its own Fixed block since its key is volatility, not
  // sigma.
  return "- HullWhite (dict): A Hull-White short rate, dr = (theta(t) - alpha r) dt + sigma dW:\n"
         "    - alpha (float): Mean-reversion speed, per year (0.03).\n"
         "    - parameter_source (dict): Where sigma comes from, one key of:\n" +
         indent_lines(rate_parameter_source_keys(), 8) +
         "- Lgm (dict): A linear Gauss-Markov rate, dx = sigma exp(lambda t) dW: the dynamics of a\n"
         "  Hull-White rate of alpha lambda:\n"
         "    - lambda (float): Mean reversion, per year (0.03).\n"
         "    - parameter_source (dict): Where sigma comes from, as for HullWhite.\n"
         "- BrownianMotion (dict): A lognormal spot (an equity or an FX rate):\n"
         "    - parameter_source (dict): Where its volatility comes from, one key of:\n"
         "        - Fixed (dict): A volatility given:\n"
         "            - volatility (float): Lognormal volatility, a decimal a square-root year (0.2 for 20%).\n"
         "        - Calibrated (dict): A piecewise-constant volatility bootstrapped from the Black\n"
         "          volatilities of a built surface or cube; its keys as for HullWhite.\n"
         "    - dividend_rate (float): Continuous dividend yield, a decimal (0.02 for 2%).\n"
         "      Default: None (no dividend).\n";
}

std::string model_entry_keys() {
  // The models move 4 in, under the model key: HullWhite lands at column 4, its alpha at 8 and the
  // Fixed source at 12.
  return "- market_index (MarketIndex or str): The index the model drives, e.g. \"SOFR\".\n"
         "- model (dict): Its model, one key of:\n" +
         indent_lines(model_keys(), 4);
}

std::string zero_curve_keys() {
  // The nested keys of rate_definition are indented by hand here, with no splice. Continuation
  // lines go two spaces past the dash of their own key, hence six under compounding.
  return "- reference_date (str): Date at time zero, \"YYYY-MM-DD\".\n"
         "- dates (list of str): Pillar dates, increasing.\n"
         "- rates (list of float): Zero rates at the pillars, decimals (0.05 for 5%).\n"
         "- rate_definition (dict): How the rates are quoted:\n"
         "    - day_counter (str): Day count of the rates' times, e.g. Actual365.\n"
         "    - compounding (str): Simple, Compounded, Continuous, SimpleThenCompounded or\n"
         "      CompoundedThenSimple.\n"
         "    - frequency (str): Compounding frequency, e.g. Annual.\n"
         "- interpolator (str): Linear, LogLinear or CubicSpline interpolation of the rates.\n"
         "- enable_extrapolation (bool): Whether the curve is read past its last pillar.\n"
         "- pillar_labels (list of str): One label per pillar. Default: None.\n";
}

}  // namespace jorvane::py::docs
