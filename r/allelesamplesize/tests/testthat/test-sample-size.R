test_that("sample sizes equal the reference for every accepted entry", {
  ref <- valid_entries(reference("sample_sizes.csv"))
  for (limit in unique(ref$limit)) {
    rows <- ref[ref$limit == limit, ]
    # Rows at the limit warn; their flag is checked below.
    got <- suppressWarnings(sample_size(rows$alpha, rows$confidence, rows$model, limit = limit))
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
                      "sample_size_hwe", "at_limit", "loci", "ploidy", "inbreeding",
                      "individuals"))
  expect_identical(got$loci, c(1L, 1L))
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
  at_limit <- suppressWarnings(sample_size(0.00001, 0.95, "biallelic", limit = NULL))
  expect_identical(at_limit$sample_size, 100000L)
})

test_that("without a model every alpha is answered for both models, never paired off", {
  got <- sample_size(c(0.05, 0.01), confidence = 0.95)
  expect_identical(got$alpha, c(0.05, 0.05, 0.01, 0.01))
  expect_identical(got$model, c("uniform", "biallelic", "uniform", "biallelic"))
  expect_identical(got$sample_size, c(117L, 59L, 754L, 299L))
  got <- expect_silent(sample_size(c(0.1, 0.05, 0.01), 0.9))
  expect_identical(nrow(got), 6L)
  expect_identical(got$model, rep(c("uniform", "biallelic"), 3))
  reverse <- miss_probability(c(100, 200), 0.01)
  expect_identical(reverse$n, c(100L, 100L, 200L, 200L))
  expect_identical(reverse$model, c("uniform", "biallelic", "uniform", "biallelic"))
  # An explicit vector of models is recycled as any other argument.
  paired <- sample_size(c(0.05, 0.01), 0.95, c("uniform", "biallelic"))
  expect_identical(paired$sample_size, c(117L, 299L))
})

test_that("counts come back as integers", {
  got <- sample_size(0.05, 0.9, alleles = 3, loci = 1e6)
  expect_type(got$loci, "integer")
  expect_type(got$allele_count, "integer")
  expect_type(got$sample_size, "integer")
  expect_identical(format(got$loci), "1000000")
  reverse <- miss_probability(1e9, 0.05, "biallelic", loci = 1e9)
  expect_identical(reverse$n, 1000000000L)
  expect_identical(reverse$loci, 1000000000L)
})

test_that("the limit bounds the search and is flagged, with a warning naming the rows", {
  warning <- tryCatch(sample_size(c(0.05, 0.00001), 0.95, "biallelic"), warning = identity)
  expect_s3_class(warning, "allelesamplesize_limit_warning")
  expect_identical(warning$rows, 2L)
  expect_match(conditionMessage(warning),
               "row 2 reached the search limit of 100000: the true need may be larger")
  expect_warning(got <- sample_size(0.00001, 0.95, "biallelic"),
                 class = "allelesamplesize_limit_warning")
  expect_equal(got$at_limit, TRUE)
  got <- sample_size(0.00001, 0.95, "biallelic", limit = 1e9)
  expect_equal(got$sample_size, 299572L)
  expect_false(got$at_limit)
  expect_warning(tiny <- sample_size(0.05, 0.95, "uniform", limit = 1),
                 class = "allelesamplesize_limit_warning")
  expect_equal(tiny$sample_size, 1L)
})
