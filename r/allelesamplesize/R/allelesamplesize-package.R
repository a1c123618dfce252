#' allelesamplesize: sample sizes to detect every allele of a given frequency
#'
#' How many genotypes must be sampled so that every allele at a locus with a
#' frequency of at least `alpha` is seen with a given confidence?
#' [sample_size()] answers that, with and without assuming Hardy-Weinberg
#' equilibrium (H-W-E); [miss_probability()] answers the reverse question,
#' how likely a sample of `n` genotypes is to miss such an allele; and
#' [plot_confidence()] draws the trade-off.
#'
#' The calculation assumes `k` alleles at the locus: `trunc(1 / alpha)` of
#' equal frequency for markers with uniformly distributed alleles
#' (`"uniform"`), two for biallelic markers (`"biallelic"`). It bounds the
#' probability that a sample of `N` genotypes misses an allele of frequency
#' `alpha` or more, and every decision follows the exact value of that
#' bound, so the numbers equal those of the `allele-sample-table` program.
#'
#' @keywords internal
#' @useDynLib allelesamplesize, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
