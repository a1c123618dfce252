library(testthat)
library(allelesamplesize)

test_check("allelesamplesize")
