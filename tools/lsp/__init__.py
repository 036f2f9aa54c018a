"""The language server of Vexa (vexa-lsp): the compiler's front end for editors."""
