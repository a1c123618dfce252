# Individuals under a mating system: the same numbers as the table tool's,
# vectorised and NA-aware like the other arguments.

test_that("inbreeding moves the need from half the gene copies to all of them", {
  got <- sample_size(0.05, 0.95, alleles = 20, inbreeding = c(0, 0.25, 0.5, 0.75, 1))
  expect_identical(got$individuals, c(59L, 67L, 78L, 94L, 117L))
  expect_identical(got$sample_size, rep(117L, 5))
  expect_identical(got$inbreeding, c(0, 0.25, 0.5, 0.75, 1))
  expect_identical(got$ploidy, rep(2L, 5))
  two <- sample_size(0.05, 0.95, model = "biallelic", inbreeding = c(0, 0.5, 1))
  expect_identical(two$individuals, c(30L, 40L, 59L))
})

test_that("a selfing rate is F = s / (2 - s), and the default model answers both models", {
  got <- sample_size(0.05, 0.95, alleles = 20, selfing = 0.9)
  expect_identical(got$individuals, 99L)
  # s / (2 - s) exactly, rounded once: not 0.9 / (2 - 0.9) in doubles.
  expect_identical(got$inbreeding, 0.8181818181818182)
  expect_false(identical(got$inbreeding, 0.9 / (2 - 0.9)))
  both <- sample_size(0.05, 0.95, selfing = c(0, 1))
  expect_identical(both$model, c("uniform", "biallelic", "uniform", "biallelic"))
  expect_identical(both$individuals, c(59L, 30L, 117L, 59L))
})

test_that("ploidy x under random mating needs ceil(N / x) individuals", {
  got <- sample_size(0.05, 0.95, model = "uniform", ploidy = 1:16)
  expect_identical(got$individuals, as.integer(ceiling(117 / 1:16)))
})

test_that("NA in the mating system gives NA in its row only", {
  got <- sample_size(0.05, 0.95, alleles = 20, inbreeding = c(0.5, NA))
  expect_identical(got$individuals, c(78L, NA))
  expect_true(is.na(got$inbreeding[2]))
  expect_identical(got$sample_size, c(117L, NA))
})

test_that("miss_probability() answers for individuals, and their need is where it crosses", {
  got <- miss_probability(alpha = 0.05, alleles = 20, individuals = 98:99, selfing = 0.9)
  expect_identical(got$individuals, 98:99)
  expect_identical(got$n, c(NA_integer_, NA_integer_))
  expect_lt(got$confidence[1], 0.95)
  expect_gte(got$confidence[2], 0.95)
  # Random mating: the values at 2n gene copies, exactly.
  copies <- miss_probability(c(100, 200), 0.01, "biallelic")
  diploids <- miss_probability(alpha = 0.01, model = "biallelic", individuals = c(50, 100))
  expect_identical(diploids$confidence, copies$confidence)
  expect_identical(diploids$miss_probability, copies$miss_probability)
})

test_that("bad mating systems are refused naming the argument and the element", {
  expect_error(sample_size(0.05, inbreeding = c(0.5, 1.5)),
               "`inbreeding[2]`: '1.5' is not a number from 0 to 1", fixed = TRUE,
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(0.05, selfing = -1), "`selfing[1]`", fixed = TRUE,
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(0.05, ploidy = 17),
               "`ploidy[1]`: '17' is not a whole number from 1 to 16", fixed = TRUE,
               class = "allelesamplesize_argument_error")
  expect_error(sample_size(0.05, model = "uniform", inbreeding = 0.5, ploidy = c(2, 4)),
               "`ploidy[2]`: '4': inbreeding and selfing are modelled for diploids only",
               fixed = TRUE, class = "allelesamplesize_argument_error")
  expect_error(sample_size(0.05, inbreeding = 0.1, selfing = 0.2), "cannot both be given")
  expect_error(miss_probability(100, 0.05, inbreeding = 0.5), "give `individuals`")
  expect_error(miss_probability(100, 0.05, individuals = 50), "give one of")
  expect_error(sample_size(0.05, model = "biallelic", ploidy = 16, limit = 268435456),
               "`limit`: '268435456' individuals of ploidy 16 carry more than 4294967295",
               fixed = TRUE, class = "allelesamplesize_argument_error")
  # The accepted side of each limit.
  expect_identical(sample_size(0.5, 0.5, model = "biallelic", ploidy = 16,
                               limit = 268435455)$individuals, 1L)
  expect_identical(nrow(sample_size(0.05, inbreeding = c(0, 1))), 4L)
})
