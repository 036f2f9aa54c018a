# FolderItem dates, special folders, shortcuts, saved references and the recycle bin in a compiled program.
vexa_add_image(folderitem_more SOURCES images/folderitem_more.c)

vexa_e2e_cases(
  "folderitem.more|vexa|folderitem_more|appended|-|folderitem_more.txt|"
)
