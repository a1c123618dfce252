# The reference data files the C++ tests use, shipped in inst/extdata; each
# says how many rows it holds in a "# rows: N" line, checked here.
reference <- function(name) {
  path <- system.file("extdata", name, package = "allelesamplesize")
  if (!nzchar(path)) stop("reference file ", name, " is missing from the package")
  table <- utils::read.csv(path, comment.char = "#", stringsAsFactors = FALSE)
  declared <- as.integer(sub("^# rows: ", "", grep("^# rows: ", readLines(path), value = TRUE)))
  if (!identical(declared, nrow(table))) {
    stop(sprintf("%s holds %d rows, its \"# rows:\" line says %s", name, nrow(table),
                 paste(declared, collapse = ", ")))
  }
  if (is.character(table$at_limit)) table$at_limit <- table$at_limit == "true"
  table
}

# Entries the package accepts: alpha and confidence strictly inside (0, 1),
# and no uniform model asked for more alleles than the calculation counts
# (trunc(1 / alpha) beyond 2147483647).
valid_entries <- function(table) {
  inside <- table$alpha > 0 & table$alpha < 1 & table$confidence > 0 & table$confidence < 1
  counted <- table$model != "uniform" | 1 / table$alpha < 2^31
  table[inside & counted, ]
}
