# Runs after project(): MinGW's platform settings prefer import libraries (libz.dll.a) to static
# ones, which would make the files need the DLLs at run time.
set (CMAKE_FIND_LIBRARY_SUFFIXES .a)
