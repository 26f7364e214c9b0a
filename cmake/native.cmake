# Host build: the archive format's tests (and the packer).
add_subdirectory(tests/native)
add_subdirectory(packer)
add_subdirectory(fuzz)
