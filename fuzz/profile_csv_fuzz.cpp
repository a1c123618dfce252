// Feeds arbitrary bytes to the reader of a panel's CSV and checks what it
// gives: a refusal names the profile and starts with the source and a
// line, or the panel holds what the reader promises (1 to 100,000 loci of
// 1 to 1,000 alleles, distinct names, counts whole from 1, frequencies in
// (0, 1] summing to at most 1 exactly); a small accepted panel is then
// answered, the search within its limit and the reverse values each in
// [0, 1] and summing to 1 within their roundings.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "calculation/sample_size.h"
#include "fuzz_check.h"
#include "query/profile.h"
#include "query/query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  allele::query::Panel panel;
  try {
    panel = allele::query::parse_profile_csv(text, "fuzz");
  } catch (const allele::query::FieldError& error) {
    FUZZ_CHECK(error.field() == "profile");
    FUZZ_CHECK(error.problem().rfind("fuzz", 0) == 0);
    return 0;
  }
  const auto& loci = panel.profile.loci;
  FUZZ_CHECK(!loci.empty() && loci.size() <= allele::query::kMaxProfileLoci);
  FUZZ_CHECK(panel.locus_names.size() == loci.size());
  FUZZ_CHECK(std::set<std::string>(panel.locus_names.begin(), panel.locus_names.end()).size() ==
             loci.size());
  std::size_t alleles = 0;
  for (const allele::ProfileLocus& locus : loci) {
    FUZZ_CHECK(!locus.values.empty() && locus.values.size() <= allele::query::kMaxLocusAlleles);
    alleles += locus.values.size();
    for (const double v : locus.values) {
      if (panel.profile.counts) {
        FUZZ_CHECK(v >= 1.0 && std::trunc(v) == v);
      } else {
        FUZZ_CHECK(v > 0.0 && v <= 1.0);
      }
    }
    if (!panel.profile.counts) FUZZ_CHECK(!allele::frequency_sum(locus.values).above_one);
  }
  if (loci.size() > 8 || alleles > 24) return 0;
  const allele::ProfilePlan plan(panel.profile);
  FUZZ_CHECK(plan.required_alleles() == static_cast<std::int64_t>(alleles));
  const double n = plan.minimal_sample_size(0.05, 1000.0);
  FUZZ_CHECK(n >= 0.0 && n <= 1000.0 && std::trunc(n) == n);
  for (const double at : {n, static_cast<double>(alleles) + 3.0}) {
    const allele::LossBoundValue value = plan.loss_value(at);
    FUZZ_CHECK(value.miss_probability >= 0.0 && value.miss_probability <= 1.0);
    FUZZ_CHECK(value.confidence >= 0.0 && value.confidence <= 1.0);
    FUZZ_CHECK(std::fabs(value.miss_probability + value.confidence - 1.0) <= 0x1p-52);
  }
  return 0;
}
