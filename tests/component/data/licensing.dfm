object Licensing: TDataModule
  OldCreateOrder = False
  Left = 285
  Top = 161
  Height = 300
  Width = 420
  object DailyCode: TKestrane
    Code = '7787692'
    CodeLength = 7
    Date = 45000.75
    Key = 424242
    Left = 112
    Top = 16
  end
end
