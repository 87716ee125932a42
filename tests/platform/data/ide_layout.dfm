object Cadastro: TCadastroForm
  Caption = 'Configuração'
  Hint = 'Çà'#13#10'ü '#39''
  Picture.Data = {07544269746D617000000000}
  Glyph.Data = {
    0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20}
  Tag = 7
end
