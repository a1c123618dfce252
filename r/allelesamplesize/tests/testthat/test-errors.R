test_that("bad arguments are refused with the query layer's message, naming the element", {
  expect_error(sample_size(1.5), "`alpha[1]`: '1.5' is not strictly between 0 and 1", fixed = TRUE)
  expect_error(sample_size(c(0.05, 0)), "`alpha[2]`: '0' is not strictly between 0 and 1",
               fixed = TRUE)
  expect_error(sample_size(c(0.05, NA, 2)), "`alpha[3]`: '2'", fixed = TRUE)
  expect_error(sample_size(0.05, 1), "`confidence[1]`: '1' is not strictly between 0 and 1",
               fixed = TRUE)
  expect_error(sample_size(0.05, -0.5), "`confidence[1]`", fixed = TRUE)
  expect_error(sample_size("0.05"), "`alpha` must be a numeric vector, not character")
  expect_error(sample_size(0.05, model = c("uniform", "both")),
               "`model[2]`: 'both' is not one of uniform, biallelic", fixed = TRUE)
  expect_error(sample_size(0.05, model = 1), "`model` must be a character vector or a factor")
  expect_error(sample_size(0.05, limit = 0),
               "`limit[1]`: '0' is not a whole number from 1 to 1000000000", fixed = TRUE)
  expect_error(sample_size(0.05, limit = 1e9 + 1), "`limit[1]`", fixed = TRUE)
  expect_error(sample_size(0.05, limit = 1.5), "`limit[1]`: '1.5'", fixed = TRUE)
  expect_error(sample_size(0.05, limit = c(10, 20)), "`limit` must be a single number")
  expect_error(miss_probability(5.5, 0.05),
               "`n[1]`: '5.5' is not a whole number from 0 to 1000000000", fixed = TRUE)
  expect_error(miss_probability(c(1, -1), 0.05), "`n[2]`: '-1'", fixed = TRUE)
  expect_error(miss_probability(1e9 + 1, 0.05), "`n[1]`", fixed = TRUE)
  expect_error(miss_probability(10, 1), "`alpha[1]`", fixed = TRUE)
  expect_error(plot_confidence(0.05, max_n = 0),
               "`max_n[1]`: '0' is not a whole number from 1 to 1000000000", fixed = TRUE)
  expect_error(plot_confidence(0.05, max_n = c(10, 20)), "`max_n` must be a single number")
})

test_that("a bad value is a classed condition naming the argument and the element", {
  condition <- tryCatch(sample_size(c(0.05, 0.1, 7)), error = identity)
  expect_s3_class(condition, "allelesamplesize_argument_error")
  expect_identical(condition$argument, "alpha")
  expect_identical(condition$element, 3L)
  condition <- tryCatch(sample_size(0.05, alleles = 21), error = identity)
  expect_s3_class(condition, "allelesamplesize_argument_error")
  expect_identical(condition$argument, "alleles")
})

test_that("a factor names its models by its labels", {
  grid <- expand.grid(alpha = c(0.05, 0.01), model = c("uniform", "biallelic"))
  expect_true(is.factor(grid$model))
  got <- sample_size(grid$alpha, 0.95, grid$model)
  expect_identical(got$sample_size, c(117L, 754L, 59L, 299L))
  expect_error(sample_size(0.05, model = factor("both")), "`model[1]`: 'both'", fixed = TRUE)
})

test_that("the accepted side of every limit is accepted", {
  expect_warning(sample_size(5e-324, 0.9999999999999999, "biallelic", limit = 1),
                 class = "allelesamplesize_limit_warning")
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
  expect_warning(sample_size(1e-12, model = "biallelic"), class = "allelesamplesize_limit_warning")
  expect_warning(sample_size(1 / 2147483647, model = "uniform", limit = 10),
                 class = "allelesamplesize_limit_warning")
})

# What the plot drew, as the device recorded it.
drawn_text <- function() paste(deparse(grDevices::recordPlot()[[1]]), collapse = " ")

test_that("the plot marks a size at the limit as more than the limit, not as reached", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  expect_warning(needed <- plot_confidence(1e-4, 0.95),
                 class = "allelesamplesize_limit_warning")
  expect_identical(needed$at_limit, c(TRUE, FALSE))
  expect_identical(needed$level_reached, c(FALSE, TRUE))
  expect_match(drawn_text(), "more than 100,000", fixed = TRUE)
  # The true need as the limit: reached there, drawn as reached.
  expect_warning(exact <- plot_confidence(0.05, 0.95, "uniform", limit = 117),
                 class = "allelesamplesize_limit_warning")
  expect_identical(exact$level_reached, TRUE)
  expect_no_match(drawn_text(), "more than", fixed = TRUE)
  short <- suppressWarnings(plot_confidence(0.05, 0.95, "uniform", limit = 116))
  expect_identical(short$level_reached, FALSE)
  expect_match(drawn_text(), "more than 116", fixed = TRUE)
})
