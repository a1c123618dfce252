test_that("sample sizes equal the reference for every accepted entry", {
  ref <- valid_entries(reference("sample_sizes.csv"))
  for (limit in unique(ref$limit)) {
    rows <- ref[ref$limit == limit, ]
    got <- sample_size(rows$alpha, rows$confidence, rows$model, limit = limit)
    for (i in seq_len(nrow(rows))) {
      where <- sprintf("line with alpha %.17g, confidence %.17g, %s, limit %.0f", rows$alpha[i],
                       rows$confidence[i], rows$model[i], limit)
      expect_identical(got$allele_count[i], as.integer(rows$allele_count[i]), label = where)
      expect_identical(got$sample_size[i], as.integer(rows$sample_size[i]), label = where)
      expect_identical(got$sample_size_hwe[i], as.integer(rows$sample_size_hwe[i]), label = where)
      expect_identical(got$at_limit[i], rows$at_limit[i], label = where)
    }
  }
})

test_that("the result is a data frame with the documented columns", {
  got <- sample_size(0.05)
  expect_s3_class(got, "data.frame")
  expect_named(got, c("alpha", "confidence", "model", "allele_count", "sample_size",
                      "sample_size_hwe", "at_limit", "loci"))
  expect_equal(got$loci, c(1, 1))
  expect_equal(got$model, c("uniform", "biallelic"))
  expect_equal(got$sample_size, c(117L, 59L))
  expect_equal(got$sample_size_hwe, c(59L, 30L))
})

test_that("arguments are recycled as R recycles them", {
  got <- sample_size(c(0.1, 0.05, 0.01, 0.001), 0.95, "uniform")
  expect_equal(got$sample_size, c(51L, 117L, 754L, 9874L))
  got <- sample_size(c(0.1, 0.05), c(0.9, 0.95, 0.99, 0.9), c("uniform", "biallelic"))
  expect_equal(nrow(got), 4L)
  expect_equal(got$alpha, c(0.1, 0.05, 0.1, 0.05))
  expect_equal(got$model, c("uniform", "biallelic", "uniform", "biallelic"))
  expect_equal(got$sample_size, c(44L, 59L, 66L, 45L))
  expect_warning(sample_size(c(0.1, 0.05, 0.01), 0.9, c("uniform", "biallelic")),
                 "multiple")
  expect_equal(nrow(sample_size(numeric(0), 0.95)), 0L)
})

test_that("NA in an entry gives NA in its row only", {
  got <- sample_size(c(0.05, NA, 0.05, 0.05), c(0.95, 0.95, NA, 0.95),
                     c("uniform", "uniform", "uniform", NA))
  expect_equal(got$sample_size, c(117L, NA, NA, NA))
  expect_equal(got$at_limit, c(FALSE, NA, NA, NA))
  expect_equal(got$model, c("uniform", "uniform", "uniform", NA))
})

test_that("NULL model and limit mean the calculation's models and default limit", {
  expect_identical(sample_size(0.05), sample_size(0.05, 0.95, c("uniform", "biallelic"), 1e5))
  expect_identical(miss_probability(117, 0.05), miss_probability(117, 0.05, c("uniform", "biallelic")))
  expect_identical(sample_size(0.00001, 0.95, "biallelic", limit = NULL)$sample_size, 100000L)
})

test_that("the limit bounds the search and is flagged", {
  expect_equal(sample_size(0.00001, 0.95, "biallelic")$at_limit, TRUE)
  got <- sample_size(0.00001, 0.95, "biallelic", limit = 1e9)
  expect_equal(got$sample_size, 299572L)
  expect_false(got$at_limit)
  expect_equal(sample_size(0.05, 0.95, "uniform", limit = 1)$sample_size, 1L)
})
