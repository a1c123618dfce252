#' Smallest sample sizes that detect every allele of a given frequency
#'
#' For each entry, the smallest number `N` of genotypes such that every
#' allele with a frequency of at least `alpha` is seen with probability at
#' least `confidence`, at one locus or at each of `loci` independent loci,
#' and the size needed assuming Hardy-Weinberg equilibrium,
#' `trunc(N / 2) + 1`.
#'
#' Each locus has `k` alleles: `k - 1` of frequency `alpha` and one common
#' allele with the rest, `1 - (k - 1) * alpha`. Markers with uniformly
#' distributed alleles have `k = trunc(1 / alpha)`, biallelic markers
#' `k = 2`, and `alleles` chooses `k` instead. With `S(N)` the chance that
#' `N` draws miss one of the `k` alleles, the chance to miss an allele at
#' some locus is `M(N) = 1 - (1 - min(S(N), 1))^loci`. `N` is the smallest
#' size with `M(N)` not above `1 - confidence`, decided on the exact values
#' (never through a rounded `confidence^(1 / loci)`).
#'
#' @param alpha Minimal allele frequencies, strictly between 0 and 1; with
#'   `frequencies`, optional thresholds.
#' @param confidence Confidences, strictly between 0 and 1.
#' @param model `"uniform"` (uniformly distributed alleles) or
#'   `"biallelic"`, a character vector or a factor. `NULL` (the default),
#'   unless `alleles` is given: every entry for both models, uniform then
#'   biallelic, so that each alpha is answered for each; a vector of models
#'   is recycled with the other arguments like any other.
#' @param alleles Numbers of alleles per locus instead of a model: whole
#'   numbers from 2 to `trunc(1 / alpha)` (so that the common allele is not
#'   rarer than `alpha`); `NULL` (the default) for the models' counts. Rows
#'   of a chosen count have the model `"alleles"`.
#' @param loci Numbers of independent loci, whole numbers from 1 to 1e9;
#'   every allele at every locus is to be seen.
#' @param limit The largest sample size searched, a whole number from 1 to
#'   1e9; `NULL` (the default) for 100000, as the other front ends. A
#'   result equal to it is flagged in `at_limit`, and a warning of class
#'   `allelesamplesize_limit_warning` names those rows: the true need may
#'   be larger. It bounds the number of individuals too; `ploidy` times it
#'   may be at most 4294967295 gene copies.
#' @param inbreeding Inbreeding coefficients `F` of a diploid population,
#'   from 0 (random mating, the default) to 1 (each individual one
#'   independent draw): an individual carries, with probability `F`, two
#'   copies identical by descent, and otherwise two independent draws.
#' @param selfing Selfing rates `s` from 0 to 1 instead of `inbreeding`
#'   (`NULL`, the default: not given); `F = s / (2 - s)`, taken exactly.
#' @param ploidy Gene copies per individual, whole numbers from 1 to 16
#'   (default 2), each an independent draw under random mating; an
#'   `inbreeding` or `selfing` above 0 needs ploidy 2.
#' @param frequencies Known allele frequencies from a pilot sample instead
#'   of a model: a numeric vector for one locus, a list of vectors (one
#'   per locus), or a data frame with columns `locus`, `allele` and `count`
#'   (or `frequency`), one row per allele. Whole numbers are counts (from
#'   1; the frequencies are count / total exactly); other values are
#'   frequencies above 0 whose exact sum as stored is at most 1 (the rest
#'   belongs to alleles not listed; `c(0.9, 0.1)` sums to a little more
#'   than 1 in binary, so give `c(0.9, 0.09999)` or counts). Every allele
#'   listed must be seen, or with `alpha` only those of frequency at least
#'   `alpha` (the others still take their share of the draws); `alpha` may
#'   then be left out (rows show it as 0). The loci are the profile's, so
#'   `loci`, `model` and `alleles` are not given; `inbreeding` and
#'   `selfing` may be 0 or 1 only. Rows have the model `"profile"`,
#'   `allele_count` the required alleles over all loci. `NULL` (the
#'   default): no profile.
#' @return A data frame with one row per entry after recycling `alpha`,
#'   `confidence`, `model` (or `alleles`) and `loci` to a common length
#'   (with the default `model`, two rows per entry): `alpha`,
#'   `confidence`, `model`, `allele_count` (the number of alleles per
#'   locus), `sample_size` (`N`), `sample_size_hwe` (`N` assuming H-W-E),
#'   `at_limit`, `loci`, and the individuals to collect under the mating
#'   system: `ploidy`, `inbreeding` (`F`, given or from `selfing`) and
#'   `individuals`, the smallest number of individuals with `M` not above
#'   `1 - confidence` (decided exactly, as `N` is), the counts as
#'   integers. Under random mating a diploid needs `ceil(N / 2)`
#'   individuals, one fewer than `sample_size_hwe` where `N` is even. An
#'   `NA` in an entry gives `NA` results in its row. A bad value is an
#'   error of class `allelesamplesize_argument_error` naming the argument
#'   and its element.
#' @examples
#' sample_size(c(0.05, 0.01), confidence = 0.95)
#' sample_size(0.001, confidence = c(0.9, 0.99), model = "biallelic")
#' # 4 alleles per locus (3 of frequency 0.05), every allele at 10 loci:
#' sample_size(0.05, confidence = 0.9, alleles = 4, loci = 10)
#' # A selfing crop: plants to collect as the selfing rate grows.
#' sample_size(0.05, confidence = 0.95, alleles = 20, selfing = c(0, 0.5, 0.9, 1))
#' # A pilot sample's allele counts at one locus:
#' sample_size(confidence = 0.95, frequencies = c(30L, 12L, 5L, 2L, 1L))
#' @export
sample_size <- function(alpha, confidence = 0.95, model = NULL, limit = NULL, alleles = NULL,
                        loci = 1, inbreeding = 0, selfing = NULL, ploidy = 2,
                        frequencies = NULL) {
  found <- if (is.null(frequencies)) {
    search_rows(alpha, confidence, model, limit, alleles, loci, inbreeding, selfing, ploidy)
  } else {
    profile_search_rows(if (missing(alpha)) NULL else alpha, confidence, model, limit, alleles,
                        loci, inbreeding, selfing, ploidy, frequencies)
  }
  warn_at_limit(found$result$at_limit, found$limit)
  found$result
}

# The rows of sample_size(), with whether each reaches its confidence at
# its sample size (below the limit always; at the limit, decided there).
search_rows <- function(alpha, confidence, model, limit, alleles, loci, inbreeding = 0,
                        selfing = NULL, ploidy = 2) {
  alpha <- check_values(alpha, "alpha")
  confidence <- check_values(confidence, "confidence")
  alleles <- check_alleles(alleles, model)
  all_models <- is.null(alleles) && is.null(model)
  if (is.null(alleles)) model <- check_model(model)
  loci <- check_values(loci, "loci")
  limit <- check_limit(limit)
  mating <- check_mating(inbreeding, selfing, ploidy)
  n <- if (all_models) recycled_length(alpha, confidence, loci, mating$fraction, mating$ploidy) else
    recycled_length(alpha, confidence, if (is.null(alleles)) model else alleles, loci,
                    mating$fraction, mating$ploidy)
  row <- expand_models(list(alpha = alpha, confidence = confidence, loci = loci,
                            fraction = mating$fraction, ploidy = mating$ploidy),
                       n, model, alleles, all_models)
  check_uniform_alphas(row$alpha, row$model)
  given <- list(alleles = length(alleles), inbreeding = length(mating$fraction),
                selfing = length(mating$fraction), ploidy = length(mating$ploidy))
  rows <- check_rows(.sample_size_rows(row$alpha, row$confidence, row$model, row$counts,
                                       row$loci, limit,
                                       if (mating$selfing) numeric(0) else row$fraction,
                                       if (mating$selfing) row$fraction else numeric(0),
                                       row$ploidy), given)
  result <- data.frame(alpha = row$alpha, confidence = row$confidence, model = row$model,
                       allele_count = rows$allele_count, sample_size = rows$sample_size,
                       sample_size_hwe = rows$sample_size_hwe, at_limit = rows$at_limit,
                       loci = as.integer(row$loci), ploidy = as.integer(row$ploidy),
                       inbreeding = rows$inbreeding, individuals = rows$individuals)
  list(result = result, level_reached = rows$level_reached, limit = limit)
}

#' Chance that a sample of a given size misses an allele
#'
#' The reverse question of [sample_size()]: for a sample of `n` genotypes,
#' the chance to miss an allele of frequency at least `alpha` at one of
#' `loci` independent loci, `miss_probability = 1 - (1 - min(S(n), 1))^loci`
#' (with one locus, `min(S(n), 1)`), and the confidence it gives,
#' `(1 - min(S(n), 1))^loci`, each computed from the exact value (so a
#' confidence of 1e-19 keeps its digits). The alleles at a locus are those
#' that [sample_size()] describes.
#'
#' @param n Sample sizes in gene copies (genotypes), whole numbers from 0 to
#'   1e9; or `NULL` where `individuals` is given instead.
#' @param individuals Numbers of individuals instead of `n`, whole numbers
#'   from 0 to 1e9, under the mating system `inbreeding` (or `selfing`)
#'   and `ploidy` describe; `NULL` (the default) where `n` is given.
#' @inheritParams sample_size
#' @return A data frame with one row per entry after recycling `n` (or
#'   `individuals`), `alpha`, `model` (or `alleles`), `loci` and the
#'   mating system to a common length (with the default `model`, two rows
#'   per entry): `n`, `alpha`, `model`, `allele_count`,
#'   `miss_probability`, `confidence`, `loci`, `ploidy`, `inbreeding` and
#'   `individuals` (the counts as integers; `n` is `NA` in rows of
#'   individuals, `individuals` `NA` in rows of `n`), each value the double
#'   nearest to its exact value. An `NA` in an entry gives `NA` results in
#'   its row. Rows with the alpha, alleles, loci and mating system of the
#'   row before and a larger size share its work, so a curve
#'   (`n = 0:99999`) costs far less than its rows alone.
#' @examples
#' miss_probability(c(100, 200, 300), alpha = 0.01, model = "biallelic")
#' miss_probability(111, alpha = 0.05, alleles = 4, loci = 10)
#' # 99 plants of a crop that selfs 90 % of the time, 20 alleles:
#' miss_probability(alpha = 0.05, alleles = 20, individuals = 98:99, selfing = 0.9)
#' # Known frequencies at two loci:
#' miss_probability(c(50, 100), frequencies = list(c(0.5, 0.3, 0.2), c(0.75, 0.25)))
#' @export
miss_probability <- function(n = NULL, alpha, model = NULL, alleles = NULL, loci = 1,
                             individuals = NULL, inbreeding = 0, selfing = NULL, ploidy = 2,
                             frequencies = NULL) {
  by_individuals <- !is.null(individuals)
  if (by_individuals == !is.null(n)) {
    stop("give one of `n` (gene copies) and `individuals`", call. = FALSE)
  }
  sizes <- if (by_individuals) check_values(individuals, "individuals") else check_values(n, "n")
  if (!is.null(frequencies)) {
    return(profile_miss_rows(sizes, by_individuals, if (missing(alpha)) NULL else alpha, model,
                             alleles, loci, inbreeding, selfing, ploidy, frequencies))
  }
  alpha <- check_values(alpha, "alpha")
  alleles <- check_alleles(alleles, model)
  all_models <- is.null(alleles) && is.null(model)
  if (is.null(alleles)) model <- check_model(model)
  loci <- check_values(loci, "loci")
  mating <- check_mating(inbreeding, selfing, ploidy)
  if (!by_individuals && (mating$selfing || any(mating$fraction != 0, na.rm = TRUE) ||
                          any(mating$ploidy != 2, na.rm = TRUE))) {
    stop("`inbreeding`, `selfing` and `ploidy` describe individuals: give `individuals` ",
         "instead of `n`", call. = FALSE)
  }
  size <- if (all_models) recycled_length(sizes, alpha, loci, mating$fraction, mating$ploidy) else
    recycled_length(sizes, alpha, if (is.null(alleles)) model else alleles, loci,
                    mating$fraction, mating$ploidy)
  row <- expand_models(list(n = sizes, alpha = alpha, loci = loci, fraction = mating$fraction,
                            ploidy = mating$ploidy),
                       size, model, alleles, all_models)
  check_uniform_alphas(row$alpha, row$model)
  given <- list(alleles = length(alleles), inbreeding = length(mating$fraction),
                selfing = length(mating$fraction), ploidy = length(mating$ploidy),
                individuals = length(sizes))
  none <- numeric(0)
  rows <- check_rows(
    .miss_probability_rows(row$n, row$alpha, row$model, row$counts, row$loci,
                           if (by_individuals && !mating$selfing) row$fraction else none,
                           if (by_individuals && mating$selfing) row$fraction else none,
                           if (by_individuals) row$ploidy else none),
    given)
  counted <- as.integer(row$n)
  missing <- rep(NA_integer_, length(counted))
  data.frame(n = if (by_individuals) missing else counted, alpha = row$alpha,
             model = row$model, allele_count = rows$allele_count,
             miss_probability = rows$miss_probability, confidence = rows$confidence,
             loci = as.integer(row$loci), ploidy = as.integer(row$ploidy),
             inbreeding = rows$inbreeding,
             individuals = if (by_individuals) counted else missing)
}

#' Plot the confidence reached against the sample size
#'
#' Draws, with base graphics, the confidence reached by samples of 0 to
#' `max_n` genotypes for one `alpha`, one line per row of
#' `sample_size(alpha, confidence, model, alleles = alleles, loci = loci)`
#' (by default one per model), and marks each required sample size where
#' its curve reaches `confidence`. A size at the search limit where the
#' curve does not reach it gets an open mark `>` at the limit and the words
#' "more than" the limit instead.
#'
#' @inheritParams sample_size
#' @param alpha One minimal allele frequency, strictly between 0 and 1.
#' @param confidence One confidence, strictly between 0 and 1, whose
#'   required sample size is marked.
#' @param max_n The largest sample size drawn, a whole number from 1 to
#'   1e9; by default 1.5 times the largest required size (at least 10), as
#'   on the page.
#' @param ... Further arguments for [graphics::plot()].
#' @return The required sizes, as [sample_size()] gives them, with a column
#'   `level_reached`: whether the curve reaches `confidence` at
#'   `sample_size` (always below the search limit; at the limit, decided
#'   there exactly), invisibly.
#' @examples
#' plot_confidence(0.05, confidence = 0.95)
#' plot_confidence(0.05, confidence = 0.9, alleles = 2:4, loci = 10)
#' @export
plot_confidence <- function(alpha, confidence = 0.95, model = NULL, max_n = NULL,
                            alleles = NULL, loci = 1, limit = NULL, ...) {
  if (length(alpha) != 1L || length(confidence) != 1L) {
    stop("`alpha` and `confidence` must be single values", call. = FALSE)
  }
  found <- search_rows(alpha, confidence, model, limit, alleles, loci)
  warn_at_limit(found$result$at_limit, found$limit)
  needed <- found$result
  if (is.null(max_n)) {
    max_n <- .curve_end(max(needed$sample_size))
  } else {
    max_n <- check_single(max_n, "max_n")
  }
  n <- .curve_sample_sizes(max_n)
  # The colours every front end draws the models in; the chosen counts in
  # turn.
  palette <- .curve_colours()
  counts <- .chosen_count_colours()
  chosen <- needed$model == "alleles"
  colours <- ifelse(chosen, counts[(cumsum(chosen) - 1L) %% length(counts) + 1L],
                    palette[needed$model])
  labels <- ifelse(chosen, paste(needed$allele_count, "alleles"), needed$model)
  if (any(needed$loci != 1)) labels <- paste0(labels, ", ", format(needed$loci, scientific = FALSE, trim = TRUE), " loci")
  graphics::plot(NA, xlim = c(0, max_n), ylim = c(0, 1), xlab = "sample size N",
                 ylab = "confidence reached", ...)
  for (i in seq_len(nrow(needed))) {
    curve <- if (chosen[i]) {
      miss_probability(n, alpha, alleles = needed$allele_count[i], loci = needed$loci[i])
    } else {
      miss_probability(n, alpha, needed$model[i], loci = needed$loci[i])
    }
    graphics::lines(curve$n, curve$confidence, col = colours[i], lwd = 2)
    if (!isTRUE(found$level_reached[i])) {
      # The curve does not reach the level by the limit: an open mark at
      # the limit says so, not a point on the level as if it did.
      graphics::points(needed$sample_size[i], confidence, col = colours[i], pch = 62, cex = 1.5)
      graphics::text(needed$sample_size[i], confidence, col = colours[i], pos = 2, cex = 0.8,
                     labels = paste("more than", format(needed$sample_size[i], big.mark = ",",
                                                        scientific = FALSE)))
    } else {
      graphics::points(needed$sample_size[i], confidence, col = colours[i], pch = 19)
    }
  }
  graphics::abline(h = confidence, lty = 3)
  graphics::legend("bottomright", legend = labels, col = colours, lwd = 2, bty = "n")
  needed$level_reached <- found$level_reached
  invisible(needed)
}
