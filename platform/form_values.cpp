// Filled in by the form-file value layer.
