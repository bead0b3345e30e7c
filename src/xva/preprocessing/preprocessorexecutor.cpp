#include "xva/preprocessing/preprocessorexecutor.hpp"

namespace jorvane::xva {

using core::marketdatahandling::DiscountRequest;

void PreprocessorExecutor::visit(std::map<std::string, NettingSet>& netting_sets) {
  requests_.clear();
  for (auto& [name, netting_set] : netting_sets) {
    for (ContingentClaim& claim : netting_set.claims) {
      for (const auto& preprocessor : preprocessors_) preprocessor->process(claim);
    }
    for (ContingentClaim& claim : netting_set.claims) {
      auto request = claim.simulation_request();
      request.request_date = claim.payment_date;
      if (netting_set.discount_policy) {
        if (auto index = netting_set.discount_policy->accept(claim)) {
          request.discount = DiscountRequest{std::move(*index), claim.payment_date};
        }
      }
      claim.response_index = requests_.size();
      requests_.push_back(std::move(request));
    }
  }
}

}  // namespace jorvane::xva
