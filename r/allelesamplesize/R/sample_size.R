#' Smallest sample sizes that detect every allele of a given frequency
#'
#' For each entry, the smallest number `N` of genotypes such that every
#' allele at a locus with a frequency of at least `alpha` is seen with
#' probability at least `confidence`, and the size needed assuming
#' Hardy-Weinberg equilibrium, `trunc(N / 2) + 1`.
#'
#' The model assumes `trunc(1 / alpha)` alleles of equal frequency for
#' markers with uniformly distributed alleles, and two alleles for biallelic
#' markers; the genotypes are sampled independently. `N` is the smallest
#' size whose bound on the probability of missing an allele does not exceed
#' `1 - confidence`, decided on the exact value of the bound.
#'
#' @param alpha Minimal allele frequencies, strictly between 0 and 1.
#' @param confidence Confidences, strictly between 0 and 1.
#' @param model `"uniform"` (uniformly distributed alleles) or
#'   `"biallelic"`; `NULL` (the default) for both, in that order.
#' @param limit The largest sample size searched, a whole number from 1 to
#'   1e9; `NULL` (the default) for 100000, as the other front ends. A
#'   result equal to it is flagged in `at_limit`: the true need may be
#'   larger.
#' @return A data frame with one row per entry after recycling `alpha`,
#'   `confidence` and `model` to a common length: `alpha`, `confidence`,
#'   `model`, `allele_count` (the number of alleles assumed), `sample_size`
#'   (`N`), `sample_size_hwe` (`N` assuming H-W-E) and `at_limit`. An `NA`
#'   in an entry gives `NA` results in its row.
#' @examples
#' sample_size(c(0.05, 0.01), confidence = 0.95)
#' sample_size(0.001, confidence = c(0.9, 0.99), model = "biallelic")
#' @export
sample_size <- function(alpha, confidence = 0.95, model = NULL, limit = NULL) {
  alpha <- check_probability(alpha, "alpha")
  confidence <- check_probability(confidence, "confidence")
  model <- check_model(model)
  limit <- check_limit(limit)
  n <- recycled_length(alpha, confidence, model)
  alpha <- rep_len(alpha, n)
  confidence <- rep_len(confidence, n)
  model <- rep_len(model, n)
  rows <- .sample_size_rows(alpha, confidence, model, limit)
  data.frame(alpha = alpha, confidence = confidence, model = model,
             allele_count = rows$allele_count, sample_size = rows$sample_size,
             sample_size_hwe = rows$sample_size_hwe, at_limit = rows$at_limit)
}

#' Chance that a sample of a given size misses an allele
#'
#' The reverse question of [sample_size()]: for a sample of `n` genotypes,
#' the bound on the probability of missing an allele of frequency at least
#' `alpha` (`miss_probability`, at most 1) and the confidence it gives,
#' `1 - miss_probability`, each computed from the exact value of the bound
#' (so a confidence of 1e-19 keeps its digits).
#'
#' The model assumes `trunc(1 / alpha)` alleles of equal frequency for
#' markers with uniformly distributed alleles, and two alleles for biallelic
#' markers; the genotypes are sampled independently.
#'
#' @param n Sample sizes, whole numbers from 0 to 1e9.
#' @inheritParams sample_size
#' @return A data frame with one row per entry after recycling `n`, `alpha`
#'   and `model` to a common length: `n`, `alpha`, `model`, `allele_count`,
#'   `miss_probability` and `confidence`, each value the double nearest to
#'   its exact value. An `NA` in an entry gives `NA` results in its row.
#'   Rows with the alpha and model of the row before and a larger `n` share
#'   its work, so a curve (`n = 0:99999`) costs far less than its rows
#'   alone.
#' @examples
#' miss_probability(c(100, 200, 300), alpha = 0.01, model = "biallelic")
#' @export
miss_probability <- function(n, alpha, model = NULL) {
  n <- check_whole(n, "n", 0, .max_sample_size())
  alpha <- check_probability(alpha, "alpha")
  model <- check_model(model)
  size <- recycled_length(n, alpha, model)
  n <- rep_len(n, size)
  alpha <- rep_len(alpha, size)
  model <- rep_len(model, size)
  rows <- .miss_probability_rows(n, alpha, model)
  data.frame(n = n, alpha = alpha, model = model,
             allele_count = rows$allele_count, miss_probability = rows$miss_probability,
             confidence = rows$confidence)
}

#' Plot the confidence reached against the sample size
#'
#' Draws, with base graphics, the confidence `1 - miss_probability` reached
#' by samples of 0 to `max_n` genotypes for one `alpha`, one line per model,
#' and marks the required sample size at `confidence`.
#'
#' @inheritParams sample_size
#' @param alpha One minimal allele frequency, strictly between 0 and 1.
#' @param confidence One confidence, strictly between 0 and 1, whose
#'   required sample size is marked.
#' @param max_n The largest sample size drawn, a whole number from 1 to
#'   1e9; by default 1.5 times the largest required size (at least 10), as
#'   on the page.
#' @param ... Further arguments for [graphics::plot()].
#' @return The required sizes, as [sample_size()] gives them, invisibly.
#' @examples
#' plot_confidence(0.05, confidence = 0.95)
#' @export
plot_confidence <- function(alpha, confidence = 0.95, model = NULL, max_n = NULL, ...) {
  if (length(alpha) != 1L || length(confidence) != 1L) {
    stop("`alpha` and `confidence` must be single values", call. = FALSE)
  }
  needed <- sample_size(alpha, confidence, model)
  if (is.null(max_n)) {
    max_n <- .curve_end(max(needed$sample_size))
  } else if (length(max_n) != 1L || is.na(max_n)) {
    stop("`max_n` must be a single whole number from 1 to 1e9", call. = FALSE)
  } else {
    max_n <- check_whole(max_n, "max_n", 1, .max_sample_size())
  }
  n <- .curve_sample_sizes(max_n)
  colours <- c(uniform = "#1b6ca8", biallelic = "#c0392b")
  graphics::plot(NA, xlim = c(0, max_n), ylim = c(0, 1), xlab = "sample size N",
                 ylab = "confidence reached", ...)
  for (i in seq_len(nrow(needed))) {
    m <- needed$model[i]
    curve <- miss_probability(n, alpha, m)
    graphics::lines(curve$n, curve$confidence, col = colours[[m]], lwd = 2)
    graphics::points(needed$sample_size[i], confidence, col = colours[[m]], pch = 19)
  }
  graphics::abline(h = confidence, lty = 3)
  graphics::legend("bottomright", legend = needed$model, col = colours[needed$model], lwd = 2,
                   bty = "n")
  invisible(needed)
}
