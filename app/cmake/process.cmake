# Processes and terminals: forkpty comes from libutil.
target_link_libraries(quarrow_process PRIVATE util)
