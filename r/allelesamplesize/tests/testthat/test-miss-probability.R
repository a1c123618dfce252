test_that("miss probabilities equal the reference to 2^-45 relative", {
  ref <- reference("miss_probabilities.csv")
  expect_equal(nrow(ref), 34L)
  got <- miss_probability(ref$n, ref$alpha, ref$model)
  expect_identical(got$allele_count, as.integer(ref$allele_count))
  for (i in seq_len(nrow(ref))) {
    where <- sprintf("alpha %.17g, N %.0f, %s", ref$alpha[i], ref$n[i], ref$model[i])
    expect_lte(abs(got$miss_probability[i] - ref$miss_probability[i]),
               ref$miss_probability[i] * 2^-45, label = where)
    expect_lte(abs(got$confidence[i] - ref$confidence[i]), ref$confidence[i] * 2^-45,
               label = where)
  }
})

test_that("the result has the documented columns, recycled and with NA rows", {
  got <- miss_probability(c(0, 100, NA), 0.01, "biallelic")
  expect_named(got, c("n", "alpha", "model", "allele_count", "miss_probability", "confidence"))
  expect_equal(got$miss_probability[1:2], c(1, 0.3660323412732295), tolerance = 2^-45)
  expect_true(is.na(got$miss_probability[3]))
  expect_true(is.na(got$confidence[3]))
  expect_equal(miss_probability(1e9, 0.5, "biallelic")$miss_probability, 0)
})
