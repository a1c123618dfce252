# Known allele frequencies: a pilot sample's counts or frequencies at one
# locus or a panel of loci, in the forms R users hold them.

# The profile of `frequencies`: list(loci, counts, single), the loci as
# numeric vectors. A numeric vector is one locus; a list, one vector per
# locus; a data frame has columns `locus`, `allele` and `count` (or
# `frequency`), one row per allele, in the long shape allele-count tables
# take after a reshape. Outside a data frame, whole numbers are counts and
# anything else frequencies. The values are checked by the query layer.
check_frequencies <- function(frequencies) {
  single <- FALSE
  if (is.data.frame(frequencies)) {
    value <- intersect(c("count", "frequency"), names(frequencies))
    if (!all(c("locus", "allele") %in% names(frequencies)) || length(value) != 1L) {
      stop("a data frame in `frequencies` needs the columns `locus`, `allele` and one of ",
           "`count` and `frequency`", call. = FALSE)
    }
    counts <- value == "count"
    values <- check_numeric(frequencies[[value]], "frequencies")
    locus <- as.character(frequencies$locus)
    allele <- as.character(frequencies$allele)
    if (anyNA(values) || anyNA(locus) || anyNA(allele)) {
      stop("`frequencies` has NA in `locus`, `allele` or `", value, "`", call. = FALSE)
    }
    twice <- which(duplicated(data.frame(locus, allele)))
    if (length(twice) > 0L) {
      stop(sprintf("`frequencies`: allele '%s' of locus '%s' is listed twice (row %d)",
                   allele[twice[1]], locus[twice[1]], twice[1]), call. = FALSE)
    }
    loci <- unname(split(values, factor(locus, levels = unique(locus))))
  } else if (is.list(frequencies)) {
    loci <- lapply(seq_along(frequencies), function(i) {
      check_numeric(frequencies[[i]], sprintf("frequencies[[%d]]", i))
    })
    counts <- all_whole(unlist(loci))
  } else {
    values <- check_numeric(frequencies, "frequencies")
    loci <- list(values)
    single <- TRUE
    counts <- all_whole(values)
  }
  if (any(vapply(loci, anyNA, TRUE))) stop("`frequencies` has NA", call. = FALSE)
  problem <- .profile_problem(loci, counts, single)
  if (!is.null(problem)) abort_argument("frequencies", problem)
  list(loci = loci, counts = counts, single = single)
}

# Whole numbers (NA aside): read as counts.
all_whole <- function(values) {
  values <- values[!is.na(values)]
  length(values) > 0L && all(is.finite(values) & values == trunc(values))
}

# The arguments a profile replaces.
check_profile_arguments <- function(model, alleles, loci) {
  if (!is.null(model) || !is.null(alleles)) {
    stop("`frequencies` replaces `model` and `alleles`: give one or the other", call. = FALSE)
  }
  if (!identical(as.double(loci), 1)) {
    stop("`frequencies` gives the loci: leave out `loci`", call. = FALSE)
  }
}

# sample_size()'s rows for a profile; alpha NULL requires every allele.
profile_search_rows <- function(alpha, confidence, model, limit, alleles, loci, inbreeding,
                                selfing, ploidy, frequencies) {
  check_profile_arguments(model, alleles, loci)
  profile <- check_frequencies(frequencies)
  alpha <- if (is.null(alpha)) 0 else check_values(alpha, "alpha")
  confidence <- check_values(confidence, "confidence")
  limit <- check_limit(limit)
  mating <- check_mating(inbreeding, selfing, ploidy)
  n <- recycled_length(alpha, confidence, mating$fraction, mating$ploidy)
  row <- lapply(list(alpha = alpha, confidence = confidence, fraction = mating$fraction,
                     ploidy = mating$ploidy), rep_len, n)
  given <- list(inbreeding = length(mating$fraction), selfing = length(mating$fraction),
                ploidy = length(mating$ploidy), alpha = length(alpha))
  rows <- check_rows(.profile_sample_size_rows(profile$loci, profile$counts, profile$single,
                                               row$alpha, row$confidence, limit,
                                               if (mating$selfing) numeric(0) else row$fraction,
                                               if (mating$selfing) row$fraction else numeric(0),
                                               row$ploidy), given)
  result <- data.frame(alpha = row$alpha, confidence = row$confidence,
                       model = rep_len("profile", n), allele_count = rows$allele_count,
                       sample_size = rows$sample_size, sample_size_hwe = rows$sample_size_hwe,
                       at_limit = rows$at_limit, loci = rows$loci,
                       ploidy = as.integer(row$ploidy), inbreeding = rows$inbreeding,
                       individuals = rows$individuals)
  list(result = result, level_reached = rows$level_reached, limit = limit)
}

# miss_probability()'s rows for a profile.
profile_miss_rows <- function(sizes, by_individuals, alpha, model, alleles, loci, inbreeding,
                              selfing, ploidy, frequencies) {
  check_profile_arguments(model, alleles, loci)
  profile <- check_frequencies(frequencies)
  alpha <- if (is.null(alpha)) 0 else check_values(alpha, "alpha")
  mating <- check_mating(inbreeding, selfing, ploidy)
  if (!by_individuals && (mating$selfing || any(mating$fraction != 0, na.rm = TRUE) ||
                          any(mating$ploidy != 2, na.rm = TRUE))) {
    stop("`inbreeding`, `selfing` and `ploidy` describe individuals: give `individuals` ",
         "instead of `n`", call. = FALSE)
  }
  n <- recycled_length(sizes, alpha, mating$fraction, mating$ploidy)
  row <- lapply(list(n = sizes, alpha = alpha, fraction = mating$fraction,
                     ploidy = mating$ploidy), rep_len, n)
  given <- list(inbreeding = length(mating$fraction), selfing = length(mating$fraction),
                ploidy = length(mating$ploidy), individuals = length(sizes), n = length(sizes),
                alpha = length(alpha))
  none <- numeric(0)
  rows <- check_rows(
    .profile_miss_probability_rows(profile$loci, profile$counts, profile$single, row$n,
                                   row$alpha,
                                   if (by_individuals && !mating$selfing) row$fraction else none,
                                   if (by_individuals && mating$selfing) row$fraction else none,
                                   if (by_individuals) row$ploidy else none),
    given)
  counted <- as.integer(row$n)
  missing <- rep(NA_integer_, length(counted))
  data.frame(n = if (by_individuals) missing else counted, alpha = row$alpha,
             model = rep_len("profile", n), allele_count = rows$allele_count,
             miss_probability = rows$miss_probability, confidence = rows$confidence,
             loci = rows$loci, ploidy = as.integer(row$ploidy), inbreeding = rows$inbreeding,
             individuals = if (by_individuals) counted else missing)
}
