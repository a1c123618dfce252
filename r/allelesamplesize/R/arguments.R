# Argument checks shared by the exported functions: an error names the
# argument and the first offending element; NA passes through to NA rows.

check_numeric <- function(x, name) {
  if (!is.numeric(x) && !(is.logical(x) && all(is.na(x)))) {
    stop(sprintf("`%s` must be a numeric vector, not %s", name, class(x)[1]), call. = FALSE)
  }
  as.double(x)
}

# The shortest spelling that reads back as the same double.
shortest <- function(x) {
  for (digits in 15:16) {
    text <- format(x, digits = digits)
    if (identical(as.numeric(text), x)) return(text)
  }
  format(x, digits = 17)
}

first_bad <- function(bad, x, name, what) {
  i <- which(bad)[1]
  stop(sprintf("`%s` must be %s; element %d is %s", name, what, i, shortest(x[i])), call. = FALSE)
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

# Chosen allele counts: NULL (the models' counts), or whole numbers of 2 or
# more, at most the most the calculation counts; NA passes through.
check_alleles <- function(alleles, model) {
  if (is.null(alleles)) return(NULL)
  if (!is.null(model)) {
    stop("`model` and `alleles` cannot both be given: a number of alleles replaces the model",
         call. = FALSE)
  }
  alleles <- check_numeric(alleles, "alleles")
  bad <- !is.na(alleles) & !(alleles >= 2 & alleles == trunc(alleles))
  if (any(bad)) first_bad(bad, alleles, "alleles", "a whole number of 2 or more")
  bad <- !is.na(alleles) & alleles > .max_allele_count()
  if (any(bad)) {
    first_bad(bad, alleles, "alleles", sprintf("at most %.0f", .max_allele_count()))
  }
  alleles
}

# After recycling: every count at most what its row's alpha allows (k - 1
# alleles of frequency alpha and a common one not rarer).
check_alleles_for_alpha <- function(alleles, alpha) {
  if (is.null(alleles)) return(invisible())
  most <- .most_alleles(alpha)
  bad <- !is.na(alleles) & !is.na(most) & alleles > most
  if (any(bad)) {
    i <- which(bad)[1]
    stop(sprintf(paste("`alleles` must be at most trunc(1 / alpha); element %d is %s,",
                       "and alpha %s allows at most %.0f"),
                 i, shortest(alleles[i]), shortest(alpha[i]), most[i]),
         call. = FALSE)
  }
  invisible()
}

# The entries that choose the alleles, recycled to `size` rows: the
# models' names with no counts, or the name "alleles" with the counts.
row_alleles <- function(model, alleles, size) {
  if (is.null(alleles)) return(list(model = rep_len(model, size), counts = numeric(0)))
  list(model = rep_len("alleles", size), counts = rep_len(alleles, size))
}

