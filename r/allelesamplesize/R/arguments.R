# Argument checks shared by the exported functions: an error names the
# argument and the first offending element; NA passes through to NA rows.

check_numeric <- function(x, name) {
  if (!is.numeric(x) && !(is.logical(x) && all(is.na(x)))) {
    stop(sprintf("`%s` must be a numeric vector, not %s", name, class(x)[1]), call. = FALSE)
  }
  as.double(x)
}

first_bad <- function(bad, x, name, what) {
  i <- which(bad)[1]
  stop(sprintf("`%s` must be %s; element %d is %s", name, what, i, format(x[i], digits = 17)),
       call. = FALSE)
}

check_probability <- function(x, name) {
  x <- check_numeric(x, name)
  bad <- !is.na(x) & !(x > 0 & x < 1)
  if (any(bad)) first_bad(bad, x, name, "strictly between 0 and 1")
  x
}

check_whole <- function(x, name, low, high) {
  x <- check_numeric(x, name)
  bad <- !is.na(x) & !(x >= low & x <= high & x == trunc(x))
  if (any(bad)) {
    first_bad(bad, x, name, sprintf("a whole number from %.0f to %.0f", low, high))
  }
  x
}

# The model names, checked against those of the calculation; NULL gives
# all of them, NA passes through.
check_model <- function(model) {
  names <- .model_names()
  if (is.null(model)) return(names)
  if (!is.character(model) && !(is.logical(model) && all(is.na(model)))) {
    stop(sprintf("`model` must be a character vector, not %s", class(model)[1]), call. = FALSE)
  }
  model <- as.character(model)
  bad <- !is.na(model) & !(model %in% names)
  if (any(bad)) {
    i <- which(bad)[1]
    stop(sprintf("`model` must be %s; element %d is \"%s\"",
                 paste0("\"", names, "\"", collapse = " or "), i, model[i]), call. = FALSE)
  }
  model
}

# The search limit: NULL gives the calculation's default.
check_limit <- function(limit) {
  if (is.null(limit)) return(.default_limit())
  if (length(limit) != 1L || is.na(limit)) {
    stop("`limit` must be a single whole number from 1 to 1e9", call. = FALSE)
  }
  check_whole(limit, "limit", 1, .max_limit())
}

# The common length of the vectors under R's recycling rules: the longest,
# or 0 if any is empty, with R's warning when a length does not divide it.
recycled_length <- function(...) {
  lengths <- lengths(list(...))
  if (any(lengths == 0L)) return(0L)
  n <- max(lengths)
  if (any(n %% lengths != 0L)) {
    warning("longer argument not a multiple of length of shorter", call. = FALSE)
  }
  n
}
