-- A Neovim session with vexa-lsp attached through Neovim's own LSP client:
-- open a program, break it, ask for completion and hover.  Writes what it
-- saw as JSON to $VEXA_NVIM_OUT.  Lines and characters are 0-based.
local file = os.getenv("VEXA_NVIM_FILE")
local out = {}
local published = 0

local function finish(code)
  local f = io.open(os.getenv("VEXA_NVIM_OUT"), "w")
  f:write(vim.fn.json_encode(out))
  f:close()
  vim.cmd(code == 0 and "qa!" or "cquit!")
end

local ok, err = pcall(function()
  vim.cmd("edit " .. vim.fn.fnameescape(file))
  local default = vim.lsp.handlers["textDocument/publishDiagnostics"]
  vim.lsp.handlers["textDocument/publishDiagnostics"] = function(e, result, ctx, config)
    published = published + 1
    return default(e, result, ctx, config)
  end
  local id = vim.lsp.start_client({
    name = "vexa",
    cmd = { os.getenv("VEXA_PYTHON") or "python3", os.getenv("VEXA_LSP") },
    root_dir = vim.fn.fnamemodify(file, ":h"),
  })
  vim.lsp.buf_attach_client(0, id)
  out.opened = vim.wait(30000, function() return published > 0 end, 20)
  out.errors_at_open = #vim.diagnostic.get(0)

  -- find the lines of the program the session works on
  local lines = vim.api.nvim_buf_get_lines(0, 0, -1, false)
  local target
  for i, l in ipairs(lines) do
    if l:match("^%s*db%.DatabaseName") then target = i - 1 end
  end
  out.target = target

  -- break the line: an unclosed call
  local before = published
  vim.api.nvim_buf_set_lines(0, target, target + 1, false, { "    db.DatabaseName = args(1" })
  vim.wait(30000, function() return published > before and #vim.diagnostic.get(0) > 0 end, 20)
  out.broken = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    table.insert(out.broken, { line = d.lnum, message = d.message })
  end

  -- completion after "db." on a new line
  vim.api.nvim_buf_set_lines(0, target + 1, target + 1, false, { "    db." })
  local uri = vim.uri_from_bufnr(0)
  local res = vim.lsp.buf_request_sync(0, "textDocument/completion",
    { textDocument = { uri = uri }, position = { line = target + 1, character = 7 } }, 20000)
  out.completion = {}
  for _, r in pairs(res or {}) do
    local items = r.result and (r.result.items or r.result) or {}
    for _, it in ipairs(items) do table.insert(out.completion, it.label) end
  end

  -- hover on the built-in member SQLSelect (the line after the two edited)
  local line = vim.api.nvim_buf_get_lines(0, target + 2, target + 3, false)[1]
  local at = line:find("SQLSelect", 1, true)
  res = vim.lsp.buf_request_sync(0, "textDocument/hover",
    { textDocument = { uri = uri }, position = { line = target + 2, character = at + 1 } }, 20000)
  for _, r in pairs(res or {}) do
    if r.result then out.hover = r.result.contents.value end
  end
  vim.lsp.stop_client(id)
end)
if not ok then out.error = tostring(err) end
finish(ok and 0 or 1)
