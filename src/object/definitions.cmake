target_sources(vexacore PRIVATE
)
