# Each reference value is the double nearest to the exact one: the package
# must give it exactly, a zero's sign included.
test_that("miss probabilities are the reference's doubles exactly", {
  ref <- reference("miss_probabilities.csv")
  got <- miss_probability(ref$n, ref$alpha, ref$model)
  expect_identical(got$allele_count, as.integer(ref$allele_count))
  for (i in seq_len(nrow(ref))) {
    where <- sprintf("alpha %.17g, N %.0f, %s", ref$alpha[i], ref$n[i], ref$model[i])
    expect_true(identical(got$miss_probability[i], ref$miss_probability[i], num.eq = FALSE),
                label = paste(where, "miss probability", got$miss_probability[i]))
    expect_true(identical(got$confidence[i], ref$confidence[i], num.eq = FALSE),
                label = paste(where, "confidence", got$confidence[i]))
  }
})

test_that("the result has the documented columns, recycled and with NA rows", {
  got <- miss_probability(c(0, 100, NA), 0.01, "biallelic")
  expect_named(got, c("n", "alpha", "model", "allele_count", "miss_probability", "confidence",
                      "loci", "ploidy", "inbreeding", "individuals"))
  expect_identical(got$miss_probability[1:2], c(1, 0.3660323412732295))
  expect_true(is.na(got$miss_probability[3]))
  expect_true(is.na(got$confidence[3]))
  expect_equal(miss_probability(1e9, 0.5, "biallelic")$miss_probability, 0)
})

test_that("a confidence that rounds to zero is +0", {
  # 1 - S is about 3.6e-437 here; -0 would print as 0 but give 1 / x = -Inf.
  got <- miss_probability(9552, 0.0002, "uniform")
  expect_identical(got$miss_probability, 1)
  expect_identical(got$confidence, 0)
  expect_identical(1 / got$confidence, Inf)
})

test_that("a curve gives the values of its sizes one at a time", {
  # Rising sizes share their work; falling ones, gaps and changes of alpha
  # or model start afresh. Every row must equal the same entry alone.
  n <- c(seq(560, 1400, by = 7), rev(seq(560, 1400, by = 7)), 0, 1, 49, 50, 2000, 60)
  alpha <- c(rep(0.0017452006980802793, 242), rep(0.02, 6))
  together <- miss_probability(n, alpha, "uniform")
  alone <- do.call(rbind, lapply(seq_along(n), function(i) {
    miss_probability(n[i], alpha[i], "uniform")
  }))
  expect_identical(together$miss_probability, alone$miss_probability)
  expect_identical(together$confidence, alone$confidence)
  mixed <- miss_probability(c(100, 101, 102, 103), 0.3, c("uniform", "biallelic"))
  expect_identical(mixed$confidence, c(
    miss_probability(100, 0.3, "uniform")$confidence,
    miss_probability(101, 0.3, "biallelic")$confidence,
    miss_probability(102, 0.3, "uniform")$confidence,
    miss_probability(103, 0.3, "biallelic")$confidence))
})
