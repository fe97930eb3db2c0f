# The artwork, embedded into pw_res_ui (filled in with the generated files).
