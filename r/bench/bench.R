# Times sample_size() over a 100 x 100 grid of entries,
# miss_probability() over 100,000 sample sizes and over 200 random ones at
# alpha 1e-4, and the same rows through
# the compiled loop alone (the package's internal .sample_size_rows and
# .miss_probability_rows on prepared vectors), so that the difference is
# the R overhead. Median of 5 runs each. Usage: Rscript r/bench/bench.R
# after installing the package (see scripts/r-bench.sh).
library(allelesamplesize)

median_seconds <- function(expr_fn, runs = 5) {
  times <- vapply(seq_len(runs), function(i) system.time(expr_fn())[["elapsed"]], numeric(1))
  stats::median(times)
}

alphas <- exp(seq(log(0.001), log(0.5), length.out = 100))
confidences <- seq(0.5, 0.999, length.out = 100)
alpha <- rep(alphas, each = 100)
confidence <- rep(confidences, times = 100)
model <- rep("uniform", length(alpha))
loci <- rep(1, length(alpha))
internal <- asNamespace("allelesamplesize")

grid_r <- median_seconds(function() sample_size(alpha, confidence, "uniform"))
grid_c <- median_seconds(function() internal$.sample_size_rows(alpha, confidence, model, numeric(0), loci, 1e5))
stopifnot(identical(sample_size(0.05, 0.95, "uniform")$sample_size, 117L))

n <- as.double(0:99999)
curve_alpha <- rep(0.05, length(n))
curve_model <- rep("uniform", length(n))
curve_loci <- rep(1, length(n))
curve_r <- median_seconds(function() miss_probability(n, 0.05, "uniform"))
curve_c <- median_seconds(function() internal$.miss_probability_rows(n, curve_alpha, curve_model, numeric(0),
                                                                   curve_loci))
stopifnot(abs(miss_probability(117, 0.05, "uniform")$miss_probability - 0.0486745033257874812) <
            1e-15)

# 200 random sample sizes from 1 to 200,000 at alpha 1e-4 (10,000
# alleles): many points where many alleles go unseen.
set.seed(19)
random_n <- as.double(sample.int(200000, 200))
random_r <- median_seconds(function() miss_probability(random_n, 1e-4, "uniform"))

report <- function(what, rows, r, c) {
  cat(sprintf("%-40s %8.3f s in R, %8.3f s compiled loop, overhead %.3f us per row\n", what, r, c,
              (r - c) / rows * 1e6))
}
report("sample_size(), 100 x 100 grid", length(alpha), grid_r, grid_c)
report("miss_probability(), 100,000 sizes", length(n), curve_r, curve_c)
cat(sprintf("%-40s %8.3f s in R\n", "miss_probability(), 200 random N, 1e-4", random_r))
