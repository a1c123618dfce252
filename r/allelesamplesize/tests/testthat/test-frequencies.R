# Known allele frequencies: the forms R takes them in, the numbers of the
# other front ends, and the refusals.

test_that("a pilot's counts at one locus give the table tool's numbers", {
  # Counts 30, 12, 5, 2, 1 at 95 %: 151 gene copies (76 assuming H-W-E).
  found <- sample_size(confidence = 0.95, frequencies = c(30L, 12L, 5L, 2L, 1L))
  expect_equal(found$sample_size, 151L)
  expect_equal(found$sample_size_hwe, 76L)
  expect_equal(found$model, "profile")
  expect_equal(found$allele_count, 5L)
  expect_equal(found$loci, 1L)
  expect_equal(found$alpha, 0)
  # Whole doubles are counts too; a threshold leaves rare alleles out
  # (1 / 50 is below the double 0.02).
  expect_equal(sample_size(confidence = 0.95, frequencies = c(30, 12, 5, 2, 1))$sample_size, 151L)
  thresholds <- sample_size(c(0.02, 0.1), confidence = 0.95, frequencies = c(30, 12, 5, 2, 1))
  expect_equal(thresholds$allele_count, c(4L, 2L))
  expect_equal(thresholds$sample_size, c(74L, 11L))
})

test_that("a list of loci and a long data frame are the same panel", {
  loci <- list(c(10L, 5L, 1L), c(20L, 2L), c(7L, 7L, 3L, 1L))
  as_frame <- data.frame(locus = rep(c("A", "B", "C"), lengths(loci)),
                         allele = c("a1", "a2", "a3", "b1", "b2", "c1", "c2", "c3", "c4"),
                         count = unlist(loci))
  by_list <- sample_size(confidence = c(0.9, 0.95), frequencies = loci)
  by_frame <- sample_size(confidence = c(0.9, 0.95), frequencies = as_frame)
  expect_identical(by_list, by_frame)
  expect_equal(by_list$loci, c(3L, 3L))
  expect_equal(by_list$allele_count, c(9L, 9L))
  # Rows of a locus may be anywhere in the frame.
  shuffled <- as_frame[c(9, 1, 4, 2, 8, 5, 3, 7, 6), ]
  expect_identical(sample_size(confidence = c(0.9, 0.95), frequencies = shuffled), by_list)
  # Each size's miss probability: the level is reached at N, not at N - 1.
  n <- by_list$sample_size[2]
  curve <- miss_probability(c(n - 1, n), frequencies = loci)
  expect_gt(curve$miss_probability[1], 0.05)
  expect_lte(curve$miss_probability[2], 0.05)
  expect_equal(curve$confidence, 1 - curve$miss_probability, tolerance = 1e-15)
})

test_that("frequencies and individuals follow the other front ends", {
  one <- miss_probability(c(0, 1, 10), frequencies = 0.25)
  expect_equal(one$miss_probability, c(1, 0.75, 0.75^10))
  # Ploidy 4 needs ceil(N / 4) individuals; selfing rate 1 needs N.
  tetraploid <- sample_size(confidence = 0.95, frequencies = c(30, 12, 5, 2, 1), ploidy = 4)
  expect_equal(tetraploid$individuals, 38L)
  selfed <- sample_size(confidence = 0.95, frequencies = c(30, 12, 5, 2, 1), selfing = 1)
  expect_equal(selfed$individuals, 151L)
  by_individuals <- miss_probability(individuals = 38, frequencies = c(30, 12, 5, 2, 1),
                                     ploidy = 4)
  expect_equal(by_individuals$miss_probability,
               miss_probability(152, frequencies = c(30, 12, 5, 2, 1))$miss_probability)
})

test_that("bad profiles are refused naming the argument", {
  expect_error(sample_size(frequencies = c(0.5, 0.3, 0.25)), "sum to 1.05, more than 1",
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(frequencies = c(3L, 0L)), "`frequencies\\[2\\]`: '0' is not a whole",
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(frequencies = list(c(3L, 2L), integer(0))),
               "`frequencies\\[2\\]`: the locus has no alleles",
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(frequencies = c(-0.1, 0.5)), "is not a frequency above 0")
  expect_error(sample_size(0.05, model = "uniform", frequencies = c(3, 2)), "replaces `model`")
  expect_error(sample_size(frequencies = c(3, 2), loci = 4), "gives the loci")
  expect_error(sample_size(frequencies = c(3, 2), inbreeding = 0.5),
               "random mating or complete inbreeding")
  expect_error(sample_size(frequencies = data.frame(locus = "A", allele = c("x", "x"),
                                                    count = c(1, 2))),
               "allele 'x' of locus 'A' is listed twice")
  expect_error(sample_size(frequencies = data.frame(locus = "A", count = 1)),
               "needs the columns")
  expect_error(sample_size(frequencies = c(1, NA)), "has NA")
})
