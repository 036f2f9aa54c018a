# Exceptions through routines written the way vexac generates them
# (sdk/vexa_lang.h), built at -O1 and at -O2 with the compiler's flags: the
# runtime's and Raise's exceptions through four levels, a Try/Catch by
# class, a Finally, the stack record naming routines and lines, and no
# handler at all.
foreach(level 1 2)
  vexa_add_image(lang_exceptions_o${level} SOURCES images/lang_exceptions.c)
  target_compile_options(lang_exceptions_o${level}_code PRIVATE -O${level} -maccumulate-outgoing-args
                         -fno-reorder-blocks-and-partition)
  vexa_e2e_cases(
    "lang.exceptions_o${level}|vexa|lang_exceptions_o${level}|appended|-|lang_exceptions.txt|--expect-exit,7,caught"
    "lang.unhandled_o${level}|vexa|lang_exceptions_o${level}|appended|-|lang_exceptions_unhandled.txt|--expect-exit,1,--expect-stderr,An exception of class NilObjectException was not handled.  The application must shut down.,unhandled"
  )
endforeach()
