test_that("this build keeps the floating-point contract of the exact arithmetic", {
  # Checked against exact results at the first call: split, two_prod and the
  # double-double operators, as compiled with this package's flags.
  expect_true(allelesamplesize:::.floating_point_contract_holds())
})
