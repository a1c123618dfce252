# Chosen allele counts and many independent loci, against the reference
# rows computed in exact rational arithmetic.
test_that("chosen counts over many loci give the reference sample sizes", {
  ref <- reference("joint_sample_sizes.csv")
  for (limit in unique(ref$limit)) {
    rows <- ref[ref$limit == limit, ]
    got <- suppressWarnings(sample_size(rows$alpha, rows$confidence, alleles = rows$allele_count,
                                        loci = rows$loci, limit = limit))
    for (i in seq_len(nrow(rows))) {
      where <- sprintf("alpha %.17g, confidence %.17g, %d alleles, %.0f loci", rows$alpha[i],
                       rows$confidence[i], rows$allele_count[i], rows$loci[i])
      expect_identical(got$model[i], "alleles", label = where)
      expect_identical(got$allele_count[i], as.integer(rows$allele_count[i]), label = where)
      expect_identical(got$sample_size[i], as.integer(rows$sample_size[i]), label = where)
      expect_identical(got$sample_size_hwe[i], as.integer(rows$sample_size_hwe[i]), label = where)
      expect_identical(got$at_limit[i], rows$at_limit[i], label = where)
      expect_identical(got$loci[i], as.integer(rows$loci[i]), label = where)
    }
  }
})

test_that("joint miss probabilities are the reference's doubles exactly", {
  ref <- reference("joint_miss_probabilities.csv")
  got <- miss_probability(ref$n, ref$alpha, alleles = ref$allele_count, loci = ref$loci)
  expect_named(got, c("n", "alpha", "model", "allele_count", "miss_probability", "confidence",
                      "loci", "ploidy", "inbreeding", "individuals"))
  for (i in seq_len(nrow(ref))) {
    where <- sprintf("alpha %.17g, %d alleles, %.0f loci, N %.0f", ref$alpha[i],
                     ref$allele_count[i], ref$loci[i], ref$n[i])
    expect_true(identical(got$miss_probability[i], ref$miss_probability[i], num.eq = FALSE),
                label = paste(where, "miss probability", got$miss_probability[i]))
    expect_true(identical(got$confidence[i], ref$confidence[i], num.eq = FALSE),
                label = paste(where, "confidence", got$confidence[i]))
  }
})

test_that("one locus with the models' counts is the model's answer", {
  ref <- valid_entries(reference("sample_sizes.csv"))
  # A chosen count is at most trunc(1 / alpha): biallelic rows with alpha
  # above 1/2 have no chosen-count twin.
  ref <- ref[ref$limit == 1e5 & ref$allele_count >= 2 & ref$allele_count <= floor(1 / ref$alpha), ]
  by_model <- suppressWarnings(sample_size(ref$alpha, ref$confidence, ref$model))
  by_count <- suppressWarnings(sample_size(ref$alpha, ref$confidence, alleles = ref$allele_count,
                                           loci = 1))
  expect_gt(nrow(ref), 10)
  for (column in c("allele_count", "sample_size", "sample_size_hwe", "at_limit")) {
    expect_identical(by_count[[column]], by_model[[column]], label = column)
  }
  expect_identical(miss_probability(117, 0.05, alleles = 20)$confidence,
                   miss_probability(117, 0.05, "uniform")$confidence)
})

test_that("alleles and loci are recycled, NA-aware, and a curve over loci shares nothing wrongly", {
  got <- sample_size(0.05, 0.9, alleles = c(2, 3, 4), loci = c(10, 100, 10))
  expect_equal(got$sample_size, c(89L, 148L, 111L))
  expect_equal(got$loci, c(10, 100, 10))
  got <- sample_size(0.05, 0.9, alleles = c(2, NA, 4), loci = c(10, 10, NA))
  expect_equal(got$sample_size, c(89L, NA, NA))
  expect_equal(got$model, rep("alleles", 3))
  got <- sample_size(c(0.05, 0.03), c(0.9, 0.95), loci = 100, model = "biallelic")
  expect_equal(got$sample_size, c(134L, 249L))
  # Rows alike but for the loci start a new curve.
  n <- c(100, 110, 111, 111)
  together <- miss_probability(n, 0.05, alleles = 4, loci = c(1, 1, 10, 100))
  alone <- vapply(seq_along(n), function(i) {
    miss_probability(n[i], 0.05, alleles = 4, loci = c(1, 1, 10, 100)[i])$confidence
  }, numeric(1))
  expect_identical(together$confidence, alone)
  expect_identical(together$confidence[3], 0.9036715953221337)
})

test_that("bad allele counts and loci are refused with an error naming them", {
  expect_error(sample_size(0.05, alleles = 1),
               "`alleles[1]`: '1' is not a whole number of 2 or more", fixed = TRUE)
  expect_error(sample_size(0.05, alleles = c(3, 2.5)), "`alleles[2]`: '2.5'", fixed = TRUE)
  expect_error(sample_size(0.05, alleles = 21),
               "`alleles[1]`: '21' is more than alpha 0.05 allows (at most 20 alleles)", fixed = TRUE)
  expect_error(sample_size(c(0.1, 0.05), alleles = 15),
               "`alleles[1]`: '15' is more than alpha 0.1 allows (at most 10 alleles)", fixed = TRUE)
  expect_error(sample_size(1e-12, alleles = 2^31),
               "`alleles[1]`: '2147483648' is more than 2147483647, the most alleles counted",
               fixed = TRUE)
  expect_error(sample_size(0.05, alleles = "3"), "`alleles` must be a numeric vector")
  expect_error(sample_size(0.05, model = "uniform", alleles = 3), "`model` and `alleles` cannot both")
  expect_error(sample_size(0.05, loci = 0),
               "`loci[1]`: '0' is not a whole number from 1 to 1000000000", fixed = TRUE)
  expect_error(sample_size(0.05, loci = c(1, 2.5)), "`loci[2]`: '2.5'", fixed = TRUE)
  expect_error(sample_size(0.05, loci = 1e9 + 1), "`loci[1]`", fixed = TRUE)
  expect_error(miss_probability(10, 0.05, alleles = 21), "`alleles[1]`: '21' is more than",
               fixed = TRUE)
  expect_error(miss_probability(10, 0.05, loci = 0), "`loci[1]`", fixed = TRUE)
})

test_that("the accepted side of the allele and loci limits is accepted", {
  expect_equal(sample_size(0.05, 0.95, alleles = 20)$sample_size, 117L)
  expect_equal(sample_size(0.05, 0.95, alleles = 2, loci = 1e9)$sample_size, 462L)
  expect_equal(sample_size(0.5, 0.95, alleles = 2)$allele_count, 2L)
  expect_silent(miss_probability(0, 1e-12, alleles = 2147483647))
})

test_that("the plot takes chosen counts and loci", {
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  needed <- plot_confidence(0.05, 0.9, alleles = 2:4, loci = 10)
  both <- plot_confidence(0.05, 0.95, loci = 100)
  grDevices::dev.off()
  expect_true(file.exists(path))
  expect_equal(needed$sample_size, c(89L, 103L, 111L))
  expect_equal(both$sample_size, c(207L, 148L))
})
