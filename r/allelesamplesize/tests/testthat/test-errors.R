test_that("bad arguments are refused with an error naming them", {
  expect_error(sample_size(1.5), "`alpha` must be strictly between 0 and 1; element 1 is 1.5")
  expect_error(sample_size(c(0.05, 0)), "`alpha` must be .* element 2 is 0")
  expect_error(sample_size(0.05, 1), "`confidence` must be strictly between 0 and 1")
  expect_error(sample_size(0.05, -0.5), "`confidence`")
  expect_error(sample_size("0.05"), "`alpha` must be a numeric vector, not character")
  expect_error(sample_size(0.05, model = "both"),
               "`model` must be \"uniform\" or \"biallelic\"; element 1 is \"both\"")
  expect_error(sample_size(0.05, model = 1), "`model` must be a character vector")
  expect_error(sample_size(0.05, limit = 0), "`limit` must be a whole number from 1 to 1000000000")
  expect_error(sample_size(0.05, limit = 1e9 + 1), "`limit`")
  expect_error(sample_size(0.05, limit = 1.5), "`limit`")
  expect_error(sample_size(0.05, limit = c(10, 20)), "`limit` must be a single whole number")
  expect_error(miss_probability(5.5, 0.05), "`n` must be a whole number from 0 to 1000000000")
  expect_error(miss_probability(-1, 0.05), "`n`")
  expect_error(miss_probability(1e9 + 1, 0.05), "`n`")
  expect_error(miss_probability(10, 1), "`alpha`")
  expect_error(plot_confidence(0.05, max_n = 0), "`max_n` must be a whole number from 1")
  expect_error(plot_confidence(0.05, max_n = c(10, 20)), "`max_n` must be a single whole number")
})

test_that("the accepted side of every limit is accepted", {
  expect_silent(sample_size(5e-324, 0.9999999999999999, "biallelic", limit = 1))
  expect_silent(miss_probability(c(0, 1e9), 0.5, "biallelic"))
  expect_silent(sample_size(0.05, limit = 1e9))
})

test_that("the plot helper draws and returns the required sizes", {
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  needed <- plot_confidence(0.05, 0.95)
  plot_confidence(0.05, 0.95, "biallelic", max_n = 1)
  grDevices::dev.off()
  expect_true(file.exists(path))
  expect_equal(needed$sample_size, c(117L, 59L))
})

test_that("the uniform model is refused where it would count more alleles than held", {
  expect_error(sample_size(1e-12, model = "uniform"), "more than 2147483647 alleles")
  expect_silent(sample_size(1e-12, model = "biallelic"))
  expect_silent(sample_size(1 / 2147483647, model = "uniform", limit = 10))
})
