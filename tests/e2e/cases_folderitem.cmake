# FolderItem in a compiled program.
vexa_add_image(folderitem_files SOURCES images/folderitem_files.c)

vexa_e2e_cases(
  "folderitem.files|vexa|folderitem_files|appended|-|folderitem_files.txt|"
)
