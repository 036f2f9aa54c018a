# The _Blowfish class; its start tables come from tools/gen_pi_table.py.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blowfish.cpp
)
