# Arguments: R checks their types and recycles them; their values are
# checked by the calculator's query layer (.field_problem), whose messages
# every front end shares. A bad value is an error of class
# "allelesamplesize_argument_error" naming the argument and the element.

# The query layer's name of each argument's field.
field_of <- c(alpha = "alpha", confidence = "confidence", n = "sample-size", model = "model",
              alleles = "alleles", loci = "loci", limit = "limit", max_n = "limit",
              inbreeding = "inbreeding", selfing = "selfing", ploidy = "ploidy",
              individuals = "individuals", frequencies = "frequencies",
              frequencies = "counts", frequencies = "profile")

# Signals a bad argument value: `problem` is the query layer's, as
# .field_problem gives it (list(field, element, problem)).
abort_argument <- function(argument, problem, call = NULL) {
  element <- problem$element
  where <- if (is.na(element)) sprintf("`%s`", argument) else sprintf("`%s[%d]`", argument, element)
  condition <- structure(
    class = c("allelesamplesize_argument_error", "error", "condition"),
    list(message = paste0(where, ": ", problem$problem), call = call, argument = argument,
         element = if (is.na(element)) NA_integer_ else as.integer(element))
  )
  stop(condition)
}

check_numeric <- function(x, argument) {
  if (!is.numeric(x) && !(is.logical(x) && all(is.na(x)))) {
    stop(sprintf("`%s` must be a numeric vector, not %s", argument, class(x)[1]), call. = FALSE)
  }
  as.double(x)
}

# The values of a numeric argument, checked by the query layer; NA passes.
check_values <- function(x, argument) {
  x <- check_numeric(x, argument)
  problem <- .field_problem(field_of[[argument]], x)
  if (!is.null(problem)) abort_argument(argument, problem)
  x
}

# One value: a single number (or NULL for the default, where allowed).
check_single <- function(x, argument) {
  if (length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be a single number", argument), call. = FALSE)
  }
  check_values(x, argument)
}

# The model names, checked by the query layer; NULL gives all of them,
# factors count as their labels, NA passes through.
check_model <- function(model) {
  if (is.null(model)) return(.model_names())
  if (is.factor(model)) model <- as.character(model)
  if (!is.character(model) && !(is.logical(model) && all(is.na(model)))) {
    stop(sprintf("`model` must be a character vector or a factor, not %s", class(model)[1]),
         call. = FALSE)
  }
  model <- as.character(model)
  problem <- .field_problem("model", model)
  if (!is.null(problem)) abort_argument("model", problem)
  model
}

# The search limit: NULL gives the calculation's default.
check_limit <- function(limit) {
  if (is.null(limit)) return(.default_limit())
  check_single(limit, "limit")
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

# Chosen allele counts: NULL (the models' counts), or counts the query
# layer accepts; NA passes through.
check_alleles <- function(alleles, model) {
  if (is.null(alleles)) return(NULL)
  if (!is.null(model)) {
    stop("`model` and `alleles` cannot both be given: a number of alleles replaces the model",
         call. = FALSE)
  }
  check_values(alleles, "alleles")
}

# Where the uniform model is among the rows' models, its alphas must give
# a count the calculation holds.
check_uniform_alphas <- function(alpha, model) {
  uniform <- !is.na(model) & model == "uniform"
  if (!any(uniform)) return(invisible())
  problem <- .uniform_problem(ifelse(uniform, alpha, NA_real_))
  if (!is.null(problem)) abort_argument("alpha", problem)
  invisible()
}

# A problem the rows' computation found (a chosen count more than its
# row's alpha allows, inbreeding with a ploidy other than 2, too many gene
# copies), as an error on the element of the argument it names that the
# row recycles; `given` holds the arguments' lengths by name.
check_rows <- function(rows, given) {
  if (!is.null(rows$problem)) {
    problem <- rows$problem
    argument <- names(field_of)[match(problem$field, field_of)]
    length <- given[[argument]]
    # A field that is not a recycled vector (the limit) has no element.
    problem$element <- if (is.null(length)) NA_integer_ else (problem$element - 1) %% length + 1
    abort_argument(argument, problem)
  }
  rows
}

# The mating system: inbreeding coefficients, or selfing rates instead
# (NULL: not given), and ploidies; checked by the query layer, NA passing.
# Gives the fractions to recycle (F or s) and whether they are selfing
# rates.
check_mating <- function(inbreeding, selfing, ploidy) {
  ploidy <- check_values(ploidy, "ploidy")
  if (!is.null(selfing)) {
    if (any(check_numeric(inbreeding, "inbreeding") != 0, na.rm = TRUE)) {
      stop("`inbreeding` and `selfing` cannot both be given: F = s / (2 - s)", call. = FALSE)
    }
    return(list(fraction = check_values(selfing, "selfing"), selfing = TRUE, ploidy = ploidy))
  }
  list(fraction = check_values(inbreeding, "inbreeding"), selfing = FALSE, ploidy = ploidy)
}

# The entries that choose the alleles, recycled to `size` rows: the
# models' names with no counts, or the name "alleles" with the counts.
row_alleles <- function(model, alleles, size) {
  if (is.null(alleles)) return(list(model = rep_len(model, size), counts = numeric(0)))
  list(model = rep_len("alleles", size), counts = rep_len(alleles, size))
}

# The rows of the entries: without a model (and without alleles) every
# entry once for each model, the models varying fastest; else the entries
# as recycled. `entries` is a list of vectors of a common length `size`;
# gives them repeated as needed, with `model` (and `counts`) beside them.
expand_models <- function(entries, size, model, alleles, all_models) {
  if (!all_models) {
    chosen <- row_alleles(model, alleles, size)
    return(c(lapply(entries, rep_len, size), chosen))
  }
  each <- length(model)
  c(lapply(entries, function(x) rep(rep_len(x, size), each = each)),
    list(model = rep(model, times = size), counts = numeric(0)))
}

# A classed warning for the rows whose result is the search limit: the true
# need may be larger.
warn_at_limit <- function(at_limit, limit) {
  rows <- which(at_limit %in% TRUE)
  if (length(rows) == 0L) return(invisible())
  shown <- if (length(rows) > 10L) paste0(paste(rows[1:10], collapse = ", "), ", ...") else
    paste(rows, collapse = ", ")
  condition <- structure(
    class = c("allelesamplesize_limit_warning", "warning", "condition"),
    list(message = sprintf(paste0("%s %s reached the search limit of %s: the true need may be ",
                                  "larger (raise `limit`)"),
                           if (length(rows) == 1L) "row" else "rows", shown,
                           format(limit, scientific = FALSE)),
         call = NULL, rows = rows, limit = limit)
  )
  warning(condition)
}
